// The tables of a run and the core's numbers: result, position and price
// tables read into rows, lots and days, and rows and lots written back as
// tables in the caller's column types.
//
// The columns are those run_columns.hpp describes. A table is read once and
// built once per call; every row is computed by the core (tulvan_backtest) in
// between.
#pragma once

#include "tulvan_backtest/day.hpp"
#include "tulvan_backtest/interpolation.hpp"
#include "tulvan_backtest_host/columns.hpp"
#include "tulvan_backtest_host/run_columns.hpp"
#include "tulvan_native/private_attributes.hpp"
#include "tulvan_native/table.hpp"

#include <optional>
#include <span>
#include <vector>

namespace tulvan::backtest::host {

using backtest::Account;
using backtest::Lots;

// What the next day needs of a result table: its last row (by position).
Account read_account(nb::handle df_result);

// The latest day in the DATE column, whatever the row order; none without
// rows. A row without a date raises, as read_days does.
std::optional<std::int64_t> read_last_day(nb::handle df_result);

// The shares a position table holds: the sum of QTY over its lots (see read_lots).
std::int64_t read_held_shares(nb::handle df_position);

// The lots of a position table, in its row order. A QTY that is not a whole
// number of shares, 0 or more (7.5, -3, a missing one), raises ValueError
// naming it: it would be miscounted.
Lots read_lots(nb::handle df_position);

// The stock codes of a position table's rows, as the lots read_lots reads
// keep them (by row, Lot::origin): an array of their own, so that the table
// changed in place afterwards (rows dropped, relabelled) leaves them. None
// without rows, or without a SYMBOL column (asked for when a lot needs it).
nb::object read_lot_codes(nb::handle df_position);

// The stock code of a result table: SYMBOL of the row labelled 0, the table
// holding no other code (the value error "not unique symbol" otherwise).
nb::object read_stock_code(nb::handle df_result);

// The days of a result table (see calendar_days).
std::vector<std::int64_t> read_days(nb::handle df_result);

// CASH and CASHFLOW of the last row (by position); the host's IndexError without rows.
std::int64_t last_cash(nb::handle df_result);

std::int64_t last_cash_flow(nb::handle df_result);

// Every row of a result table, in its order, each dated by its calendar day (see calendar_days).
std::vector<Row> read_rows(nb::handle df_result);

// The closes of a price table of `code` by its trading days, in date order
// (see read_trading_days: a day twice is refused): CLOSE (adjusted), or
// CLOSE_NOTADJ with `actual`.
backtest::Closes read_closes(nb::handle df_price, nb::handle code, bool actual);

// The trading days of a price table of `code` after `after_day` (all without
// one), in date order (see read_trading_days): the day, its close (adjusted,
// or actual with `actual`) made whole, and whether it closed at a price limit.
std::vector<backtest::PriceDay> read_price_days(nb::handle df_price, nb::handle code,
                                                std::optional<std::int64_t> after_day, bool actual);

// The column type the writer makes for a column: those of const's empty tables.
nb::object made_type(Col type);

// The column types of a table, by column name, to cast a new table back to.
// (df.dtypes.to_dict(), read column by column: the Series of dtypes costs more.)
nb::dict column_types(nb::handle df);

// Whether every column of `table` stands in `df` in the type the writer makes (SYMBOL included).
bool has_made_types(nb::handle df, const ColumnTable &table);

// The column types a table is written in (by column name, see column_types),
// and whether they are the writer's own, which need no cast: those of const's
// empty tables as the package makes them.
struct TableTypes {
    nb::dict types;
    bool own;
};
TableTypes table_types(nb::dict types, const ColumnTable &table);
// Those of a table's columns.
TableTypes table_types_of(nb::handle df, const ColumnTable &table);

// The columns of a table the writer made, in the column types `types` (see
// column_types) where they differ; SYMBOL is always the nullable text type.
nb::object cast_back(nb::object df, nb::handle types, const ColumnTable &table, const char *table_name);

// The column types cast_back gives a table: `types`, but the nullable text
// type for the text columns.
nb::dict written_types(nb::handle types, const ColumnTable &table);

// A table the writer built in its own column types, and the arrays its blocks
// hold, one per column type: what a run reads back from a table it handed out.
struct BuiltTable {
    nb::object table;
    nb::object stamps;   // DATE as time stamps, int64 (1 x rows)
    nb::object texts;    // SYMBOL, objects (rows)
    nb::object numbers;  // the whole-number columns in table order, int64 (columns x rows)
    nb::object last;     // the one column of its type: AVG_PRICE (float64) or NOT_DELETE (bool), (1 x rows)
};

// Builds result and position tables in the writer's own column types. It
// looks up what it needs once (pandas' constructors, where each table's blocks
// stand, the text type): a run keeps one for the tables it builds day by day.
class TableBuilder {
public:
    TableBuilder();

    // `rows` of `symbol` as a result table.
    BuiltTable result(std::span<const Row> rows, nb::handle symbol) const;

    // The lots as a position table; a lot read from a table keeps its stock
    // code, among `codes`, that table's (see read_lot_codes).
    BuiltTable position(const Lots &lots, nb::handle codes, nb::handle symbol) const;

private:
    // Where a table's blocks stand, by column type, and its column names.
    struct Layout {
        nb::object dates, texts, numbers, last, names;
    };
    Layout layout(const ColumnTable &table, Col last_type) const;
    // `arrays` (a BuiltTable but for its table) made into a table of `rows` rows.
    BuiltTable built(const Layout &layout, BuiltTable arrays, std::size_t rows) const;

    table_blocks::Builder blocks_;
    nb::object text_type_;
    mutable std::optional<Layout> result_, position_;  // made when first needed
};

// The result table `before` (None or a table) followed by `rows` of `symbol`,
// in the column types `types` (those of the table the caller gave).
nb::object write_result(nb::handle before, std::span<const Row> rows, nb::handle symbol, const TableTypes &types);

// The lots as a position table; a lot read from a table keeps its stock code,
// among `codes`, that table's (see read_lot_codes).
nb::object write_position(const Lots &lots, nb::handle codes, nb::handle symbol, const TableTypes &types);

}  // namespace tulvan::backtest::host

// One stock's run between reading its tables and building them again, as
// refem's update and whole-period runs and the portfolio's runs share it.
#pragma once

#include "frame.hpp"
#include "tables.hpp"

#include "tulvan_backtest/day.hpp"
#include "tulvan_dates/dates.hpp"
#include "tulvan_native/host.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tulvan {

// The core's book, the latest simulated day and the rows written since the
// run's tables were read. Each update() is what one call of
// backtest_update_stock_daily does after it has its tables: the date test, the
// stock-code test, one price request and the days since the latest one, with
// the names of refem (`names`) it would use.
//
// A run holds its result table in one of two ways: whole, as rows it writes
// itself (started empty, or taking over tables that hold just what it would
// write), or as a table it continues (resumed), the rows after it its own.
class StockRun {
public:
    StockRun(frame::Names names, nb::handle symbol, nb::handle logger, const backtest::Costs &costs,
             bool allow_loan, bool use_notadj, std::int64_t init_cash)
        : names_(names), symbol_(nb::borrow(symbol)), text_(frame::text(symbol)), logger_(nb::borrow(logger)),
          costs_(costs), allow_loan_(allow_loan), use_notadj_(use_notadj), init_cash_(init_cash),
          events_(names, logger) {}

    // Continues the run of these tables: what it writes from now on follows them.
    void resume(nb::handle df_result, nb::handle df_position) {
        df_result_ = nb::borrow(df_result);
        df_position_ = nb::borrow(df_position);
        result_types_ = tables::column_types(df_result);
        position_types_ = tables::column_types(df_position);
        written_types_.reset();
        book_ = {tables::read_account(df_result), tables::read_lots(df_position)};
        rows_.clear();
        last_day_.reset();
        if (tables::row_count(df_result) > 0) last_day_ = tables::read_last_day(df_result);
    }

    // resume(), then, where a table holds just what the run would write of its
    // rows (the writer's columns in their types, rows numbered from 0, this
    // stock's code on every row, whole days), the run holds it whole again, so
    // that it keeps telling whether a table it hands out comes back as it went.
    void take_over(nb::handle df_result, nb::handle df_position) {
        resume(df_result, df_position);
        const nb::dict result_written = tables::written_types(result_types_, tables::RESULT_TABLE);
        std::vector<backtest::Row> rows;
        if (tables::holds_readable([&] {
                rows = tables::read_rows(df_result);
                return tables::holds_rows(df_result, rows, symbol_, result_written);
            })) {
            rows_ = std::move(rows);
            df_result_ = nb::none();
            result_types_ = result_written;
        }
        backtest::Lots lots = book_.lots;
        for (backtest::Lot &lot : lots) lot.origin = -1;  // written with this stock's code
        const nb::dict position_written = tables::written_types(position_types_, tables::POSITION_TABLE);
        if (tables::holds_lots(df_position, lots, symbol_, position_written)) {
            book_.lots = std::move(lots);
            df_position_ = nb::none();
            position_types_ = position_written;
        }
        written_types_.reset();
    }

    // Starts from no rows and no lots; the tables are written in these column types.
    void start(nb::dict result_types, nb::dict position_types) {
        df_result_ = df_position_ = nb::none();
        result_types_ = std::move(result_types);
        position_types_ = std::move(position_types);
        written_types_.reset();
    }

    // Simulates the trading days after the latest one up to `target_day`, the
    // order on that day; false (and reported) for a code outside the list.
    bool update(std::int64_t target_day, std::int64_t order, bool trade_close) {
        if (last_day_ && *last_day_ >= target_day) raise(PyExc_ValueError, "date 값이 과거임");
        if (!contains(names_("_get_stock_symbols")(), symbol_)) {
            frame::report(names_, logger_, backtest::dated_report(backtest::Refusal::InvalidSymbol, text_, target_day));
            return false;
        }
        nb::object df_close = names_("daily_stock")(symbol_, frame::date_of_day(names_, last_day_.value_or(target_day)),
                                                    frame::date_of_day(names_, target_day));
        const auto days = tables::read_price_days(df_close, last_day_, use_notadj_);
        if (days.empty()) raise(PyExc_ValueError, "해당 날짜의 주식 가격이 존재하지 않음");
        backtest::run_update(book_, days, {target_day, order, trade_close, allow_loan_, init_cash_}, costs_, text_,
                             events_, rows_);
        last_day_ = dates::day_of(rows_.back().date);
        return true;
    }

    // The tables now: those the run resumed, with what it wrote since, in their column types.
    nb::object result_table() const { return tables::write_result(df_result_, rows_, symbol_, result_types_); }
    nb::object position_table() const {
        return tables::write_position(book_.lots, df_position_, symbol_, position_types_);
    }

    // Whether tables result_table() and position_table() made, for a run that
    // holds its table whole, still hold what the run holds: an order function
    // is handed them and may change them.
    bool holds(nb::handle df_result, nb::handle df_position) {
        if (!df_result_.is_none()) return false;  // a table it continues: never read back
        if (!written_types_) {
            written_types_.emplace(tables::written_types(result_types_, tables::RESULT_TABLE),
                                   tables::written_types(position_types_, tables::POSITION_TABLE));
        }
        return tables::holds_rows(df_result, rows_, symbol_, written_types_->first) &&
               tables::holds_lots(df_position, book_.lots, symbol_, written_types_->second);
    }

    // For a run that holds its table whole, that table in date order; a caller
    // that adds rows (the portfolio's carried days) calls rows_changed() after.
    std::vector<backtest::Row> &rows() { return rows_; }
    const std::vector<backtest::Row> &rows() const { return rows_; }
    bool holds_whole_table() const { return df_result_.is_none(); }
    const backtest::Lots &lots() const { return book_.lots; }
    // The next day continues from the last row, as an update reading the table would.
    void rows_changed() {
        const backtest::Row &last = rows_.back();
        book_.account = {true, last.cash, last.total_value, last.profit, last.highwatermark};
        last_day_ = dates::day_of(last.date);
    }

    // The run as it stands, to take an update back (the portfolio's cash limit does).
    struct Saved {
        std::size_t rows;
        backtest::Book book;
        std::optional<std::int64_t> last_day;
    };
    Saved save() const { return {rows_.size(), book_, last_day_}; }
    void restore(Saved saved) {
        rows_.resize(saved.rows);
        book_ = std::move(saved.book);
        last_day_ = saved.last_day;
    }

private:
    frame::Names names_;
    nb::object symbol_;
    std::string text_;
    nb::object logger_;
    backtest::Costs costs_;
    bool allow_loan_, use_notadj_;
    std::int64_t init_cash_;
    frame::HostEvents events_;
    nb::object df_result_, df_position_;
    nb::dict result_types_, position_types_;
    std::optional<std::pair<nb::dict, nb::dict>> written_types_;  // for holds(), made when first asked
    backtest::Book book_;
    std::optional<std::int64_t> last_day_;
    std::vector<backtest::Row> rows_;
};

// What one call of backtest_update_stock_daily does with its arguments, the
// logger aside: the tables (None: new ones), the initial cash from a table that
// has rows, the update, and the tables it returns (copies of those given for a
// code outside the list). `names` are those of refem, whose function this is,
// looked up as the function would: its _date2dt, calc_init_cash_from_df_result,
// empty tables, code lists, prices and warnings.
struct UpdateCall {
    nb::handle symbol, order, date, df_result, df_position, init_cash, trade_close, allow_loan;
    backtest::Costs costs;
    nb::handle use_notadj, logger;
};

inline std::pair<nb::object, nb::object> update_tables(const frame::Names &names, const UpdateCall &with) {
    const std::int64_t target_day = frame::day_of_date(names("_date2dt")(with.date));
    nb::object result = with.df_result.is_none() ? names("EMPTY_DF_RESULT").attr("copy")() : nb::borrow(with.df_result);
    std::int64_t cash = tables::exact_int(with.init_cash);
    if (!with.df_result.is_none() && tables::row_count(result) > 0) {
        nb::object derived = names("calc_init_cash_from_df_result")(result);
        if (!PyLong_CheckExact(derived.ptr())) frame::raise_expected_int(derived);
        cash = tables::exact_int(derived);
    }
    nb::object position = with.df_position.is_none() ? names("EMPTY_DF_POSITION").attr("copy")()
                                                      : nb::borrow(with.df_position);
    StockRun run(names, with.symbol, with.logger, with.costs, is_true(with.allow_loan), is_true(with.use_notadj), cash);
    run.resume(result, position);
    if (run.update(target_day, tables::exact_int(with.order), is_true(with.trade_close)))
        return {run.result_table(), run.position_table()};
    // a code outside the list: copies of what was given, None staying None
    nb::object copy = names("copy");
    return {copy(result), with.df_position.is_none() ? nb::none() : copy(with.df_position)};
}

}  // namespace tulvan

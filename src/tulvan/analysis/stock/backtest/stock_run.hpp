// One stock's run between reading its tables and building them again, as
// refem's update and whole-period runs and the portfolio's runs share it.
#pragma once

#include "frame.hpp"
#include "tables.hpp"

#include "tulvan_dates/dates.hpp"
#include "tulvan_backtest/day.hpp"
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
class StockRun {
public:
    StockRun(frame::Names names, nb::handle symbol, nb::handle logger, const backtest::Costs &costs,
             bool allow_loan, bool use_notadj, std::int64_t init_cash)
        : names_(names), symbol_(nb::borrow(symbol)), text_(frame::text(symbol)), logger_(nb::borrow(logger)),
          costs_(costs), allow_loan_(allow_loan), use_notadj_(use_notadj), init_cash_(init_cash),
          events_(names, logger) {}

    // Continues the run of these tables.
    void resume(nb::handle df_result, nb::handle df_position) {
        df_result_ = nb::borrow(df_result);
        df_position_ = nb::borrow(df_position);
        result_types_ = tables::column_types(df_result);
        position_types_ = tables::column_types(df_position);
        written_types_.reset();
        book_ = {tables::read_account(df_result), tables::read_lots(df_position)};
        if (tables::row_count(df_result) > 0) last_day_ = tables::read_last_day(df_result);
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

    // Whether tables result_table() and position_table() made, for a run
    // started from empty tables, still hold what the run holds: an order
    // function is handed them and may change them.
    bool holds(nb::handle df_result, nb::handle df_position) {
        if (!written_types_) {
            written_types_.emplace(tables::written_types(result_types_, tables::RESULT_TABLE),
                                   tables::written_types(position_types_, tables::POSITION_TABLE));
        }
        return tables::holds_rows(df_result, rows_, symbol_, written_types_->first) &&
               tables::holds_lots(df_position, book_.lots, symbol_, written_types_->second);
    }

    // For a run started empty, its whole table in date order; a caller that
    // adds rows (the portfolio's carried days) calls rows_changed() after.
    std::vector<backtest::Row> &rows() { return rows_; }
    const std::vector<backtest::Row> &rows() const { return rows_; }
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

}  // namespace tulvan

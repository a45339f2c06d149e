/*
 * Tells whether a caller's orders are a table or a function, and prepares what each needs to run.
 * A table is copied, checked and reduced to midnights and whole quantities, and its dates can then
 * supply a missing start or end. A function has no dates to offer, so both bounds must be given.
 * The last two functions only report: orders left unapplied within the period, and a calendar that
 * ends on another day than the one asked for.
 */
#include "tulvan_backtest_host/order_forms.hpp"

#include "tulvan_backtest_host/columns.hpp"
#include "tulvan_dates/dates.hpp"
#include "tulvan_native/messages.hpp"

#include <algorithm>

namespace tulvan::backtest::host {

OrderForm order_form(const ModuleNames &names, nb::handle order) {
    // The table test comes first, so an object that is both a DataFrame and callable counts as a
    // table. A negative result means the instance check itself raised.
    const int table = PyObject_IsInstance(order.ptr(), names(RunName::pd).attr("DataFrame").ptr());
    if (table < 0) throw nb::python_error();
    if (table == 1) return OrderForm::Table;
    if (PyCallable_Check(order.ptr())) return OrderForm::Function;
    raise(PyExc_ValueError, "order 인수는 데이터프레임이나 함수이어야 함");
}

OrderTable read_order_table(const ModuleNames &names, nb::handle order, OrderTableOf of) {
    const bool portfolio = of == OrderTableOf::Portfolio;
    // The date column may be replaced below; working on a copy leaves the caller's table as it
    // was.
    nb::object df = order.attr("copy")();
    if (!has_column(df, "DATE")) raise(PyExc_ValueError, "날짜 열 'DATE' 없음");
    if (portfolio && !has_column(df, "SYMBOL")) raise(PyExc_ValueError, "종목코드 열 'SYMBOL' 없음");
    // "수문수량" as callers match it, word for word
    if (!has_column(df, "ORDER")) raise(PyExc_ValueError, "수문수량 열 'ORDER' 없음");
    // the type tests take the column's values: the same answer without the Series df[name] would build
    if (!is_true(names(RunName::is_integer_dtype)(column_values(df, "ORDER"))))
        raise(PyExc_ValueError, "주문수량 열 형식이 정수가 아님");
    nb::object is_ns_dates = names(RunName::is_datetime64_ns_dtype);
    if (!is_true(is_ns_dates(column_values(df, "DATE")))) {
        refuse_numbers_as_dates(column_values(df, "DATE"), "DATE");
        try {
            set_column(df, "DATE", exchange_dates(df["DATE"]));
        } catch (nb::python_error &unread) {
            if (is_interrupt(unread)) throw;
            raise(PyExc_ValueError, UNREADABLE_DATES);
        }
    }
    std::vector<std::int64_t> dates = time_column(df, "DATE");
    // an order without a date would be dropped unseen, one without a quantity misread
    if (std::find(dates.begin(), dates.end(), dates::NOT_A_TIME) != dates.end())
        raise(PyExc_ValueError, "날짜가 없는 주문이 존재");
    // An integer type does not rule out missing values: pandas' nullable Int64 passes the type
    // test above and can still hold NA.
    if (is_true(df["ORDER"].attr("isna")().attr("any")())) raise(PyExc_ValueError, messages::MISSING_QUANTITY);
    // an order at 09:30 is that day's order: the calendar's days are midnights
    OrderTable table{df,
                     calendar_days(std::move(dates)),
                     whole_column(df, "ORDER"),
                     is_true(is_ns_dates(column_values(df, "DATE")))};
    // A portfolio may order several codes on one day, so only a single stock's dates must be
    // unique. The dates are midnights by now, so orders at 09:30 and 14:00 of one day count as
    // duplicates. The sort puts equal dates side by side, on a copy, since table.dates must stay
    // in row order beside the quantities.
    if (!portfolio) {
        std::vector<std::int64_t> sorted = table.dates, twice;
        std::sort(sorted.begin(), sorted.end());
        for (std::size_t i = 1; i < sorted.size(); ++i)
            if (sorted[i] == sorted[i - 1]) twice.push_back(sorted[i]);
        if (!twice.empty()) raise_noted(PyExc_ValueError, "중복된 날짜가 존재", days_note(std::move(twice)));
    }
    std::vector<std::int64_t> weekend;
    // Weekdays count from Monday as 0, so 5 and 6 are Saturday and Sunday.
    for (std::int64_t ns : table.dates)
        if (dates::weekday(dates::day_of(ns)) >= 5) weekend.push_back(ns);
    if (!weekend.empty()) raise_noted(PyExc_ValueError, "주말인 날짜가 존재", days_note(std::move(weekend)));
    return table;
}

// Replaces only a bound that is None, writing through the reference; a given date stays untouched,
// even if orders lie outside it. The table's date type therefore matters only when a bound is
// missing.
void fill_period(const OrderTable &table, nb::object &start_date, nb::object &end_date) {
    const auto bound = [&](nb::object &date, bool first, const char *message) {
        if (!date.is_none()) return;
        if (!table.typed) raise(PyExc_ValueError, message);
        // an empty table names no period: a clear error, not a missing date handed on
        if (table.dates.empty()) raise(PyExc_ValueError, "주문 데이터프레임에 주문이 없어 기간을 정할 수 없음");
        const auto [earliest, latest] = std::minmax_element(table.dates.begin(), table.dates.end());
        const std::int64_t ns = first ? *earliest : *latest;
        date = nb::str(dates::compact_date(dates::day_of(ns)).c_str());
    };
    bound(start_date, true, "start_date가 None이면 DATE열은 문자열 또는 datetime64[ns]형이어야 함");
    bound(end_date, false, "end_date가 None이면 DATE열은 문자열 또는 datetime64[ns]형이어야 함");
}

void report_unapplied(const ModuleNames &names, nb::handle logger, nb::handle start_date, nb::handle end_date,
                      std::span<const UnappliedOrder> unapplied) {
    if (unapplied.empty()) return;
    nb::object date2dt = names(RunName::_date2dt);
    const std::int64_t first_day = day_of_date(date2dt(start_date)), last_day = day_of_date(date2dt(end_date));
    for (const UnappliedOrder &order : unapplied) {
        const std::int64_t day = dates::day_of(order.date);
        // Both ends count: for a period of days 100 to 104, an order on 104 is reported and one on
        // 105 is passed over without a word.
        if (day >= first_day && day <= last_day)
            report(names, logger, backtest::dated_report(backtest::Refusal::NotTradingDay, code_text(order.code), day));
    }
}

FunctionPeriod function_period(const ModuleNames &names, nb::handle start_date, nb::handle end_date) {
    if (start_date.is_none() || end_date.is_none()) raise(PyExc_ValueError, "주문정보가 함수인 경우 반드시 날짜 입력");
    nb::object date2dt = names(RunName::_date2dt);
    FunctionPeriod period{date2dt(start_date), date2dt(end_date), 0};
    period.end_day = day_of_date(period.end);
    // Equal dates pass, giving a period of one day.
    if (day_of_date(period.start) > period.end_day) raise(PyExc_ValueError, "시작일이 종료일보다 나중");
    return period;
}

// Writes a line and changes nothing itself. The calendar must not be empty, as its last entry is
// read unchecked, and that entry is taken as the last day.
void correct_end(std::span<const std::int64_t> calendar, std::int64_t end_day, nb::handle logger) {
    const std::int64_t last_day = dates::day_of(calendar.back());
    if (last_day != end_day) info(logger, backtest::end_date_line(end_day, last_day));
}

}  // namespace tulvan::backtest::host

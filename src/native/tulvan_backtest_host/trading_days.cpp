#include "tulvan_backtest_host/trading_days.hpp"

#include "tulvan_backtest_host/columns.hpp"
#include "tulvan_backtest_host/values.hpp"
#include "tulvan_dates/dates.hpp"
#include "tulvan_native/messages.hpp"

#include <algorithm>
#include <numeric>

namespace tulvan::backtest::host {

nb::object request_prices(const ModuleNames &names, nb::handle code, nb::handle start, nb::handle end) {
    try {
        return names(RunName::daily_stock)(code, start, end);
    } catch (nb::python_error &error) {
        if (is_value_error(error, messages::NO_DATA))
            error.value().attr("add_note")(format("daily_stock: {}, {} ~ {}", code, start, end));
        throw;
    }
}

namespace {

// Whether two stamps in date order (`a` first) fall on one day: a day or more
// apart they are on two, and the day of each is asked only otherwise.
bool on_one_day(std::int64_t a, std::int64_t b) {
    return a != dates::NOT_A_TIME &&
           static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(a) < std::uint64_t{dates::NS_PER_DAY} &&
           dates::day_of(a) == dates::day_of(b);
}

}  // namespace

TradingDays read_trading_days(nb::handle df_price, nb::handle code) {
    TradingDays days{time_column(df_price, "DATE"), {}};
    std::vector<std::int64_t> &stamps = days.stamps;
    // one pass over a table in date order, as the service answers it (a carried stock's closes are read each
    // day), which stands as it is
    std::size_t i = 1, twice = 0;
    for (; i < stamps.size() && stamps[i - 1] <= stamps[i]; ++i)
        if (twice == 0 && on_one_day(stamps[i - 1], stamps[i])) twice = i;
    if (i < stamps.size()) {
        const std::vector<std::int64_t> given = std::move(stamps);
        days.rows.resize(given.size());
        std::iota(days.rows.begin(), days.rows.end(), std::size_t{0});
        std::stable_sort(
            days.rows.begin(), days.rows.end(), [&](std::size_t a, std::size_t b) { return given[a] < given[b]; });
        stamps.reserve(given.size());
        for (std::size_t row : days.rows) stamps.push_back(given[row]);
        twice = 0;
        for (i = 1; i < stamps.size() && twice == 0; ++i)
            if (on_one_day(stamps[i - 1], stamps[i])) twice = i;
    }
    if (twice != 0)
        raise(PyExc_ValueError,
              format("daily_stock: {} 의 DATE 열의 날짜 {} 이(가) 두 번 이상 존재",
                     code,
                     dates::iso_date(dates::day_of(stamps[twice]))));
    return days;
}

TradingDays run_calendar(const ModuleNames &names, nb::handle code, nb::handle start, nb::handle end) {
    TradingDays days = read_trading_days(request_prices(names, code, start, end), code);
    if (days.stamps.empty()) raise(PyExc_ValueError, "백테스트 기간에 거래일이 없음");
    return days;
}

}  // namespace tulvan::backtest::host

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

TradingDays read_trading_days(nb::handle df_price, nb::handle code) {
    const std::vector<std::int64_t> stamps = time_column(df_price, "DATE");
    TradingDays days{{}, std::vector<std::size_t>(stamps.size())};
    std::iota(days.rows.begin(), days.rows.end(), std::size_t{0});
    // a table in date order, as the service answers it, stands as it is
    if (!std::is_sorted(stamps.begin(), stamps.end()))
        std::stable_sort(
            days.rows.begin(), days.rows.end(), [&](std::size_t a, std::size_t b) { return stamps[a] < stamps[b]; });
    days.stamps.reserve(stamps.size());
    for (std::size_t row : days.rows) days.stamps.push_back(stamps[row]);
    const auto twice = std::adjacent_find(days.stamps.begin(), days.stamps.end(), [](std::int64_t a, std::int64_t b) {
        return a != dates::NOT_A_TIME && dates::day_of(a) == dates::day_of(b);
    });
    if (twice != days.stamps.end())
        raise(PyExc_ValueError,
              format("daily_stock: {} 의 DATE 열의 날짜 {} 이(가) 두 번 이상 존재",
                     code,
                     dates::iso_date(dates::day_of(*twice))));
    return days;
}

TradingDays run_calendar(const ModuleNames &names, nb::handle code, nb::handle start, nb::handle end) {
    TradingDays days = read_trading_days(request_prices(names, code, start, end), code);
    if (days.stamps.empty()) raise(PyExc_ValueError, "백테스트 기간에 거래일이 없음");
    return days;
}

}  // namespace tulvan::backtest::host

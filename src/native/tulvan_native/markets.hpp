// The two markets and the service paths of the market-data service, in one place.
#pragma once

#include "tulvan_native/nb.hpp"

#include <string>

namespace tulvan {

// The market names, as the code lists, get_stock_market and `market` arguments give them.
inline constexpr const char *KOSPI = "유가증권";
inline constexpr const char *KOSDAQ = "코스닥";

// The service's market codes: stocks and sector indices of each market.
inline constexpr const char *KOSPI_STOCKS = "m001";
inline constexpr const char *KOSPI_INDICES = "m002";
inline constexpr const char *KOSDAQ_STOCKS = "m003";
inline constexpr const char *KOSDAQ_INDICES = "m004";

// "/stock/<market code>/<service>"
std::string service_path(const char *market_code, const char *service);
// The same path as a str (the codes and service names are ASCII).
nb::str service_path_str(const char *market_code, const char *service);

// `value == market`, by the host's equality.
bool is_market(nb::handle value, const char *market);

// The stocks' path of a market name: "/stock/m001/<service>" for KOSPI,
// "/stock/m003/<service>" for KOSDAQ; None for anything else.
nb::object stock_path(nb::handle market, const char *service);
// The path of a stock whose market get_stock_market named. That lookup answers
// one of the two names or raises; any other answer (a replaced lookup) is
// refused rather than posted to a path of None.
nb::object stock_path_of(nb::handle symbol, nb::handle market, const char *service);

// The value error of a `market` argument that names neither market.
[[noreturn]] void raise_unknown_market(nb::handle market);

}  // namespace tulvan

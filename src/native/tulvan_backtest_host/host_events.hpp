// What a run tells the host as it happens: refused-order reports (a warning of
// the category, then the logger's warning line), log lines, and the core's
// events of a day, the price tick among them.
#pragma once

#include "tulvan_backtest/day.hpp"
#include "tulvan_backtest/reports.hpp"
#include "tulvan_backtest_host/module_names.hpp"

#include <string_view>

namespace tulvan::backtest::host {

// A refused order: the warning of its category, then the logger's warning line.
void report(const ModuleNames &names, nb::handle logger, const backtest::Report &report);

// logger.info(line), without the bound method an attribute lookup makes: a
// run writes a line per simulated day. Its text is made straight from the
// line's two-byte characters (decoded when it holds surrogate pairs).
void info(nb::handle logger, std::u16string_view line);

// The day's events, told to the host as they happen; the tick comes from the
// module's `ticksize`, looked up once per call.
class HostEvents final : public backtest::Events {
public:
    HostEvents(ModuleNames names, nb::handle logger) : names_(std::move(names)), logger_(logger) {}

    std::int64_t tick(std::int64_t price, bool up) override;
    void info(std::u16string_view line) override;
    void refused(const backtest::Report &report) override;

private:
    ModuleNames names_;
    nb::handle logger_;
    nb::object ticksize_;
};

}  // namespace tulvan::backtest::host

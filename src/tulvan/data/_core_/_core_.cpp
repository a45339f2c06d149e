// tulvan.data._core_: the one gateway to the market-data service.
//
// call_api posts a request form (credentials first) and turns the JSON reply
// into a table; format_columns renames, converts, types, orders and sorts that
// table by a column table. One job per file, in the order a request meets them:
//
//   settings.cpp        API_URL from the environment; the URL of a request
//   call_api.cpp        call_api: the form, the request, the reply table, the formatting
//   answer_deadline.cpp post: the request, its connection and every read of its answer within the limits
//   request_deadlines.cpp each request's deadlines, kept in the context that makes it
//   connection_watchdog.cpp the thread that aborts a connection at its deadline
//   watch_schedule.hpp  when that thread acts: which connection to abort, how long to wait
//   trust_context.cpp   the authorities a request trusts, a bundle file's kept while its bytes stay
//   answer_body.cpp     the hook that reads every answer's body whole, within the read limit
//   request_errors.cpp  the transport's and the system's failures as requests' and the host's errors
//   reply_table.cpp     the JSON reply as a table, straight into typed columns where it can
//   format_columns.cpp  format_columns: renaming, types, column order, sorting
//   date_columns.cpp    the DATE and DATETIME columns from the service's digits
//   _core_.hpp          what these files declare to one another

#include "_core_.hpp"

#include "tulvan_native/module.hpp"

using namespace tulvan;
using namespace tulvan::data_core;

NB_MODULE(_core_, m) {
    Module module(m);
    module.import("datetime")
        .import("warnings")
        .from("collections", {"OrderedDict"})
        .from("typing", {"Any", "Callable", "Dict", "List", "Optional", "Tuple", "Union"})
        .from("urllib.parse", {"urljoin", "urlsplit"})
        .import("pandas", "pd")
        .import("numpy", "np")
        .from("tulvan.api", {"get_api"})
        .from("pandas.api.types", {"is_datetime64_any_dtype", "is_integer_dtype", "is_string_dtype"})
        .from("requests", {"post"})
        // the body is read beneath requests' reader: its errors are translated here;
        // an unset host is refused with the client's own connection error
        .import("requests.exceptions", "requests_exceptions")
        .import("urllib3.exceptions", "urllib3_exceptions")
        // post's own session, adapter and sockets (answer_deadline.cpp)
        .from("requests", {"Session"})
        .from("requests.adapters", {"HTTPAdapter"})
        .from("urllib3.util", {"create_urllib3_context"})
        .from("ssl", {"SSLSocket"})
        // the trust of a request (trust_context.cpp): requests' default bundle, the bundle files and their bytes
        .import("requests.utils", "requests_utils")
        .import("os")
        .from("pathlib", {"Path"});

    // Loading this module silences every warning of the process, as the package always has: kept as it
    // is (not narrowed to the package's own), since callers rely on it.
    module.global("warnings").attr("filterwarnings")("ignore");

    // requests' post, but: a redirect is never followed, so the form never leaves the configured
    // host (its own body is the answer); TCP and the TLS handshake together end by the connect
    // limit's deadline, and the answer, from the status line to the body's last byte decoded, by the
    // read limit's; and the hook reads every body
    nb::dict hooks;
    hooks["response"] = module.function(read_answer_spec);
    module.set("post", answer_post(module, hooks));
    module.set("_current_request", current_request_variable());
    module.set("API_URL", api_url());
    // seconds: (to connect, for the whole answer), read in Python before this module loads, so that a limit
    // refused is a ValueError that `import tulvan` raises; see answer_deadline.cpp
    module.set("API_TIMEOUT", nb::module_::import_("tulvan.data._time_limits").attr("API_TIMEOUT"));
    module.def({&call_api_spec, &format_columns_spec});
    module.all({"call_api", "format_columns"});
}

/*
 * Makes blocking HTTP requests through one libcurl easy handle per client. Client::create sets
 * what holds for the client's whole life, such as the protocols, the certificate checks and the
 * time limits; send then adds the URL, headers and body of one request, runs the transfer on the
 * calling thread and gathers the answer through collect_body. The handle is reused from one send
 * to the next, so two sends on the same client must not overlap. A failed transfer comes back as a
 * RequestError, which offline can turn into a sentence for the user.
 */
#include <curl/curl.h>
#include <fenra/account/account_site.h>
#include <fenra/account/http_client.h>

#include <mutex>
#include <tuple>

namespace fenra::account {
namespace {

// A hostile or broken site must not fill memory; no real answer comes near this.
constexpr std::size_t kMaxBody = 16U << 20;

// call_once makes threads that arrive together wait for the one initialisation. Its result is
// kept, so a failure is given to each later create and is not tried again.
CURLcode global_init() {
    static std::once_flag once;
    static CURLcode result = CURLE_OK;
    std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
    return result;
}

struct SlistFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, SlistFree>;

// curl_slist_append copies the line and returns the head of the list. When it returns null the old
// list is untouched and `list` still owns it.
bool append(HeaderList& list, const std::string& line) {
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (!grown) {
        return false;
    }
    // Without the release, reset would free the old nodes, which are part of the list that `grown`
    // heads.
    std::ignore = list.release();  // the list goes on as the head of `grown`
    list.reset(grown);
    return true;
}

// too_large records why collect_body stopped the transfer, since libcurl itself reports no more
// than a failed write.
struct BodySink {
    std::string bytes;
    bool too_large = false;
};

// libcurl calls this for each piece of the body as it arrives, and takes a return value other than
// the piece's length as an error. The check comes before the append: a body of exactly 16,777,216
// bytes is accepted, and the piece that would pass that size is not stored.
size_t collect_body(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<BodySink*>(user);
    const size_t length = size * count;
    if (sink->bytes.size() + length > kMaxBody) {
        sink->too_large = true;
        return 0;  // makes the transfer fail
    }
    sink->bytes.append(data, length);
    return length;
}

}  // namespace

struct Client::Handle {
    struct CurlFree {
        void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
    };
    std::unique_ptr<CURL, CurlFree> curl;
};

// These members are defined after Handle because destroying the unique_ptr needs the complete
// type.
Client::Client(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;
Client::~Client() = default;

std::expected<Client, std::string> Client::create(const ClientOptions& options) {
    const auto failed = [](std::string_view text) {
        return std::unexpected("Could not start a connection: " + std::string(text));
    };
    if (const CURLcode init = global_init(); init != CURLE_OK) {
        return failed(curl_easy_strerror(init));
    }
    auto handle = std::make_unique<Handle>();
    handle->curl.reset(curl_easy_init());
    CURL* curl = handle->curl.get();
    if (!curl) {
        return failed("the HTTP library could not make a handle");
    }
    CURLcode code = CURLE_OK;
    // Keeps the first failure and skips the options after it, so one check at the end covers them
    // all. curl_easy_setopt is variadic and converts nothing, so each value must already have the
    // type its option expects, hence 1L and the casts to long.
    const auto set = [&](CURLoption option, auto value) {
        if (code == CURLE_OK) {
            code = curl_easy_setopt(curl, option, value);
        }
    };
    // Signals cannot carry time-outs on a pool thread.
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    // Verification against the system's trusted roots is libcurl's default; it is stated
    // here so that nobody mistakes it for an option.
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    set(CURLOPT_TIMEOUT_MS, static_cast<long>(options.total_limit.count()));
    if (options.connect_limit) {
        set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_limit->count()));
    }
    // libcurl copies this string, so `options` need not outlive the call. Without it no User-Agent
    // header is sent.
    if (options.user_agent) {
        set(CURLOPT_USERAGENT, options.user_agent->c_str());
    }
    if (code != CURLE_OK) {
        return failed(curl_easy_strerror(code));
    }
    return Client(std::move(handle));
}

// An answer with an error status, such as 401 or 500, is still a Response; a RequestError means
// the transfer itself failed. Redirects are not followed, so a 302 is returned as it is. The token
// goes into the header unchecked here; hub_summary_at tests it with fits_in_header first.
std::expected<Response, RequestError> Client::send(const Request& request) {
    CURL* curl = handle_->curl.get();
    HeaderList headers;
    BodySink sink;
    char detail[CURL_ERROR_SIZE] = {};
    bool ready = true;
    if (request.bearer_token) {
        ready = ready && append(headers, "Authorization: Bearer " + *request.bearer_token);
    }
    if (request.json_body) {
        ready = ready && append(headers, "Content-Type: application/json");
    }
    if (!ready) {
        return std::unexpected(RequestError{.text = "out of memory"});
    }

    CURLcode code = CURLE_OK;
    const auto set = [&](CURLoption option, auto value) {
        if (code == CURLE_OK) {
            code = curl_easy_setopt(curl, option, value);
        }
    };
    set(CURLOPT_URL, request.url.c_str());
    set(CURLOPT_HTTPHEADER, headers.get());
    set(CURLOPT_WRITEFUNCTION, collect_body);
    set(CURLOPT_WRITEDATA, static_cast<void*>(&sink));
    set(CURLOPT_ERRORBUFFER, detail);
    if (request.method == Request::Method::post) {
        // `body` is a temporary copy that ends with this block, before the transfer runs, so
        // libcurl has to copy it too. The size is set first because COPYPOSTFIELDS uses it to know
        // how many bytes to copy. A POST without json_body sends an empty body.
        const std::string& body = request.json_body ? *request.json_body : std::string();
        set(CURLOPT_POST, 1L);
        set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        set(CURLOPT_COPYPOSTFIELDS, body.c_str());
    } else {
        set(CURLOPT_HTTPGET, 1L);
    }
    if (code == CURLE_OK) {
        code = curl_easy_perform(curl);
    }
    // Stays 0 when no status line has arrived. A failure with a non-zero status therefore broke
    // off after the answer had begun: a time-out halfway through a 200 sets both timed_out and
    // in_body.
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // The handle must not keep pointers into this frame.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);

    if (code != CURLE_OK) {
        RequestError error;
        error.timed_out = code == CURLE_OPERATION_TIMEDOUT;
        error.in_body = status != 0;
        if (sink.too_large) {
            error.text = "the answer was too large";
        } else {
            // `detail` starts empty, and libcurl does not fill it for every failure; the general
            // text for the code stands in then.
            error.text = detail[0] != '\0' ? detail : curl_easy_strerror(code);
        }
        return std::unexpected(std::move(error));
    }
    return Response{static_cast<std::uint16_t>(status), std::move(sink.bytes)};
}

ClientOptions account_options(std::chrono::milliseconds total_limit) {
    return {.total_limit = total_limit,
            .connect_limit = kConnectTimeout,
            .user_agent = std::string(kUserAgent)};
}

std::expected<Client, std::string> client(std::chrono::milliseconds total_limit) {
    return Client::create(account_options(total_limit));
}

// Leaves out error.text; a time-out gets its own sentence, and other failures share the second.
std::string offline(const RequestError& error) {
    if (error.timed_out) {
        return std::string(default_host()) + " took too long to answer.";
    }
    return "Could not reach " + std::string(default_host()) + ".";
}

}  // namespace fenra::account

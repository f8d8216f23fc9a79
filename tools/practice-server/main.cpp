// Stand-in for the Tarvel practice-management web application, for tests and the demo. Serves only
// loopback. Prints "listening on http://127.0.0.1:PORT/" once it accepts connections.
#include "practice_data.h"
#include "zoo_files.h"

// Slow pages and slow images each hold a worker for seconds; keep enough of them for the pages around.
#define CPPHTTPLIB_THREAD_POOL_COUNT 32
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// The cookie name that sessionCookie() writes and Sessions::valid() looks for, so the two always
// agree.
const char *const kSessionCookie = "tarvel_session";
// Used for the report route, for the Reports link in every page's header and for the dashboard
// link, so changing it moves all three together.
const char *const kReportPath = "/administration/reports/viewKpiReport/";
// The CSV export the report page links to. Its handler sends data.reportCsv() as an attachment
// named like a download.
const char *const kExportPath = "/administration/reports/exportKpiReport/";
const char *const kReportTitle = "Dispensed products by day (no grouping, client details)";

// Everything taken from the command line. It is filled by parseArguments before the server starts,
// and the handlers in main() only read it, so they use it without a lock.
struct ServerOptions {
    int port = 0;
    practice::Options data;
    // How long the page's own script waits before it fills an ordinary history; the zoo's JSON
    // answers wait the same.
    int fillDelayMs = 300;
    // The sleep before a Slow patient's page answers.
    int slowMs = 10000;
    // The fill delay of a LateFill patient that has no delay of its own from late:ID@MS.
    int lateMs = 5000;
    // The sleep of /slow-resource when it is asked without an ms parameter.
    int slowResourceMs = 6000;
    std::map<std::string, int> lateMsById;  // late:ID@MS
    // ScrollMore uses it to alternate between a scrolling box (odd places) and a scrolling page.
    // SplitTerm uses it modulo 5 to pick the form of the term.
    std::map<std::string, int> placeInKind; // each faulty patient's place among its kind's, from 0
    bool autoSignIn = false;
    bool stopOnStdinEof = false;
    bool printReport = false;
    std::string requestLog;   // every patient page asked for, one identifier a line
    std::string accessLog;    // every request, "GET /path?query" a line
    bool steppedFill = false; // histories fetched as JSON after a random delay, sometimes in two parts
    // Identifier to kind. A later --fault that names the same identifier replaces the earlier
    // kind.
    std::map<std::string, practice::Fault> faults;
    // When positive, a patient with no --fault of its own gets a kind from practice::cyclicFault.
    int faultEvery = 0;
    int rateLimit = 0; // patient pages a second before one is refused (429, Retry-After: 1); 0: none
    int pageMs = 0;    // every patient page answers this late (a Tarvel slow for good)
};

// Shown when parseArguments fails; main then exits with 2 and never binds a port.
void usage()
{
    std::cerr
        << "usage: practice-server [--port N] [--patients N] [--rows N] [--seed N] [--no-bom]\n"
           "                       [--fill-delay MS] [--slow-ms MS] [--late-ms MS] [--slow-resource-ms MS]\n"
           "                       [--fault KIND:ID[,ID...]]...  KIND: missing, 404, 500, slow, late, "
           "flaky, drop,\n"
           "                       redirect, signin, slowres, stepped, timerfill, slowbody, framefill,\n"
           "                       chunk-frames, chunk-idle, chunk-channel, chunk-worker, chunk-events,\n"
           "                       chunk-import, chunk-transition, chunk-image, chunk-blankframe, overlay,\n"
           "                       overlay-frame, hidden-password, placeholder, query, fragment,\n"
           "                       elsewhere, empty, shadow, frames, sentence-late, older-notes, busy-once,\n"
           "                       dialogs, beforeunload, basic-auth, redirect-loop, popup, download,\n"
           "                       template, closed-shadow, slotted, older-button, virtual-list,\n"
           "                       service-worker, kept-copy, basic-auth-always, split-term, split-blocks,\n"
           "                       paged, paged-numbers, paged-away, redirect-cached, older-icon,\n"
           "                       older-foreign, older-unknown, part-shown, infinite-page, paged-far,\n"
           "                       all-notes, next-away, scroll-more,\n"
           "                       svelte, solid, preact, jquery, backbone;\n"
           "                       late:ID@MS fills that history "
           "after MS\n"
           "                       [--fault-every N]   every Nth patient faulty, kinds in turn\n"
           "                       [--rate-limit N]    N patient pages a second, more refused (429)\n"
           "                       [--page-ms MS]      every patient page answers MS late\n"
           "                       [--auto-sign-in] [--stop-on-stdin-eof] [--print-report]\n"
           "                       [--request-log FILE] [--access-log FILE] [--stepped-fill]\n";
}

// Parses "KIND:ID[,ID...]". It returns false, with options untouched, when there is no colon or
// the kind is unknown; parseArguments then treats the whole command line as wrong.
bool parseFault(const std::string &argument, ServerOptions &options)
{
    const auto colon = argument.find(':');
    if (colon == std::string::npos)
        return false;
    const std::string kind = argument.substr(0, colon);
    practice::Fault fault;
    if (kind == "missing")
        fault = practice::Fault::MissingElement;
    else if (kind == "404")
        fault = practice::Fault::NotFound;
    else if (kind == "500")
        fault = practice::Fault::ServerError;
    else if (kind == "slow")
        fault = practice::Fault::Slow;
    else if (kind == "late")
        fault = practice::Fault::LateFill;
    else if (kind == "flaky")
        fault = practice::Fault::Flaky;
    else if (kind == "drop")
        fault = practice::Fault::Drop;
    else if (kind == "redirect")
        fault = practice::Fault::Redirect;
    else if (kind == "signin")
        fault = practice::Fault::SignInForm;
    else if (kind == "slowres")
        fault = practice::Fault::SlowResource;
    else if (kind == "stepped")
        fault = practice::Fault::SteppedFill;
    else if (kind == "timerfill")
        fault = practice::Fault::TimerFill;
    else if (kind == "slowbody")
        fault = practice::Fault::SlowBody;
    else if (kind == "framefill")
        fault = practice::Fault::FrameFill;
    else if (kind == "chunk-frames")
        fault = practice::Fault::ChunkFrames;
    else if (kind == "chunk-idle")
        fault = practice::Fault::ChunkIdle;
    else if (kind == "chunk-channel")
        fault = practice::Fault::ChunkChannel;
    else if (kind == "chunk-worker")
        fault = practice::Fault::ChunkWorker;
    else if (kind == "chunk-events")
        fault = practice::Fault::ChunkEvents;
    else if (kind == "chunk-import")
        fault = practice::Fault::ChunkImport;
    else if (kind == "chunk-transition")
        fault = practice::Fault::ChunkTransition;
    else if (kind == "chunk-image")
        fault = practice::Fault::ChunkImage;
    else if (kind == "chunk-blankframe")
        fault = practice::Fault::ChunkBlankFrame;
    else if (kind == "overlay")
        fault = practice::Fault::SignInOverlay;
    else if (kind == "overlay-frame")
        fault = practice::Fault::SignInFrame;
    else if (kind == "hidden-password")
        fault = practice::Fault::HiddenPassword;
    else if (kind == "placeholder")
        fault = practice::Fault::Placeholder;
    else if (kind == "sentence-late")
        fault = practice::Fault::SentenceUntilTwoRequests;
    else if (kind == "busy-once")
        fault = practice::Fault::BusyOnce;
    else if (kind == "dialogs")
        fault = practice::Fault::Dialogs;
    else if (kind == "beforeunload")
        fault = practice::Fault::BeforeUnload;
    else if (kind == "basic-auth")
        fault = practice::Fault::BasicAuth;
    else if (kind == "redirect-loop")
        fault = practice::Fault::RedirectLoop;
    else if (kind == "popup")
        fault = practice::Fault::Popup;
    else if (kind == "download")
        fault = practice::Fault::Download;
    else if (kind == "template")
        fault = practice::Fault::TemplateTerm;
    else if (kind == "closed-shadow")
        fault = practice::Fault::ClosedShadow;
    else if (kind == "slotted")
        fault = practice::Fault::SlottedShadow;
    else if (kind == "older-button")
        fault = practice::Fault::OlderButton;
    else if (kind == "virtual-list")
        fault = practice::Fault::VirtualList;
    else if (kind == "svelte")
        fault = practice::Fault::ZooSvelte;
    else if (kind == "solid")
        fault = practice::Fault::ZooSolid;
    else if (kind == "preact")
        fault = practice::Fault::ZooPreact;
    else if (kind == "jquery")
        fault = practice::Fault::ZooJquery;
    else if (kind == "backbone")
        fault = practice::Fault::ZooBackbone;
    else if (kind == "older-notes")
        fault = practice::Fault::OlderNotesLater;
    else if (kind == "query")
        fault = practice::Fault::QueryAdded;
    else if (kind == "fragment")
        fault = practice::Fault::FragmentChanged;
    else if (kind == "elsewhere")
        fault = practice::Fault::Elsewhere;
    else if (kind == "empty")
        fault = practice::Fault::EmptyHistory;
    else if (kind == "shadow")
        fault = practice::Fault::ShadowHistory;
    else if (kind == "service-worker")
        fault = practice::Fault::ServiceWorker;
    else if (kind == "kept-copy")
        fault = practice::Fault::KeptCopy;
    else if (kind == "basic-auth-always")
        fault = practice::Fault::BasicAuthAlways;
    else if (kind == "split-term")
        fault = practice::Fault::SplitTerm;
    else if (kind == "split-blocks")
        fault = practice::Fault::SplitBlocks;
    else if (kind == "paged")
        fault = practice::Fault::Paged;
    else if (kind == "paged-numbers")
        fault = practice::Fault::PagedNumbers;
    else if (kind == "paged-away")
        fault = practice::Fault::PagedAway;
    else if (kind == "paged-far")
        fault = practice::Fault::PagedFar;
    else if (kind == "all-notes")
        fault = practice::Fault::AllNotes;
    else if (kind == "next-away")
        fault = practice::Fault::NextAway;
    else if (kind == "scroll-more")
        fault = practice::Fault::ScrollMore;
    else if (kind == "redirect-cached")
        fault = practice::Fault::RedirectCached;
    else if (kind == "older-icon")
        fault = practice::Fault::OlderIcon;
    else if (kind == "older-foreign")
        fault = practice::Fault::OlderForeign;
    else if (kind == "older-unknown")
        fault = practice::Fault::OlderUnknown;
    else if (kind == "part-shown")
        fault = practice::Fault::PartShown;
    else if (kind == "infinite-page")
        fault = practice::Fault::InfinitePage;
    else if (kind == "frames")
        fault = practice::Fault::FrameCounted;
    else
        return false;
    // Each comma-separated identifier gets this kind and its place in the list. An "@MS" suffix
    // stores a delay under the identifier without it, so "late:6502@2000,6503" gives 6502 a 2000
    // ms fill and 6503 the default lateMs. The delay is read only for LateFill patients.
    std::stringstream ids(argument.substr(colon + 1));
    // Places count within this one argument, so a second --fault of the same kind starts again
    // from 0.
    int place = 0;
    for (std::string id; std::getline(ids, id, ',');) {
        const auto at = id.find('@');
        if (at != std::string::npos) {
            // atoi gives 0 for a value that is not a number, so "ID@x" fills at once.
            options.lateMsById[id.substr(0, at)] = std::atoi(id.c_str() + at + 1);
            id.resize(at);
        }
        options.faults[id] = fault;
        options.placeInKind[id] = place++;
    }
    return true;
}

// Each option that takes a value consumes the next argument, and the empty branches do their work
// in the condition itself. A value that is not a number reads as 0 through atoi. An unknown
// option, or one missing its value, makes the whole parse fail.
bool parseArguments(int argc, char **argv, ServerOptions &options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](int &out) {
            if (i + 1 >= argc)
                return false;
            out = std::atoi(argv[++i]);
            return true;
        };
        // Read as an int and cast, so a negative seed becomes a large unsigned one instead of
        // being refused.
        int seed = 0;
        if (arg == "--port" && value(options.port)) {
        } else if (arg == "--patients" && value(options.data.patients)) {
        } else if (arg == "--rows" && value(options.data.rows)) {
        } else if (arg == "--seed" && value(seed)) {
            options.data.seed = static_cast<std::uint32_t>(seed);
        } else if (arg == "--fill-delay" && value(options.fillDelayMs)) {
        } else if (arg == "--slow-ms" && value(options.slowMs)) {
        } else if (arg == "--late-ms" && value(options.lateMs)) {
        } else if (arg == "--slow-resource-ms" && value(options.slowResourceMs)) {
        } else if (arg == "--rate-limit" && value(options.rateLimit)) {
        } else if (arg == "--page-ms" && value(options.pageMs)) {
        } else if (arg == "--fault-every" && value(options.faultEvery)) {
        } else if (arg == "--no-bom") {
            options.data.reportBom = false;
        } else if (arg == "--fault" && i + 1 < argc && parseFault(argv[i + 1], options)) {
            ++i;
        } else if (arg == "--auto-sign-in") {
            options.autoSignIn = true;
        } else if (arg == "--stop-on-stdin-eof") {
            options.stopOnStdinEof = true;
        } else if (arg == "--print-report") {
            options.printReport = true;
        } else if (arg == "--stepped-fill") {
            options.steppedFill = true;
        } else if (arg == "--request-log" && i + 1 < argc) {
            options.requestLog = argv[++i];
        } else if (arg == "--access-log" && i + 1 < argc) {
            options.accessLog = argv[++i];
        } else {
            return false;
        }
    }
    return true;
}

// Escapes only the four characters that matter in element content and in double-quoted attribute
// values, which is how every caller uses it.
std::string htmlEscape(const std::string &text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// A JavaScript string literal that is also safe inside a <script> element.
std::string jsString(const std::string &text)
{
    // Bytes are copied unchanged apart from the five escaped characters, so UTF-8 text passes
    // through whole. The result carries its own double quotes and is also used as a JSON string by
    // the history answers.
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '<': out += "\\u003c"; break;
        default: out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Builds every HTML answer. Only the title is escaped; body and script go in as they are, so
// callers escape their own text. An empty script adds no script element, and the PagedFar branch
// of the patient route finds the place for its pager by looking for "<script>".
std::string page(const std::string &title, const std::string &body, const std::string &script = {})
{
    return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" + htmlEscape(title) +
           " - Tarvel</title><style>"
           "body{font-family:sans-serif;margin:0;background:#f4f6f8;color:#222}"
           "header{background:#0b5563;color:#fff;padding:8px 16px;font-weight:bold}"
           "header a{color:#fff;margin-left:16px;font-weight:normal}"
           "main{padding:12px 16px}.entry{margin:4px 0;padding:4px;background:#fff;border:1px solid #dde}"
           ".tabs a{margin-right:12px}label{display:inline-block;width:8em}"
           "</style></head><body><header>Tarvel <a href=\"/\">Home</a><a href=\"" +
           std::string(kReportPath) + "?kpi_analysis_id=9\">Reports</a></header><main>" + body + "</main>" +
           (script.empty() ? "" : "<script>" + script + "</script>") + "</body></html>\n";
}

// The tokens of the signed-in sessions, shared by every worker thread behind one mutex. Tokens
// never expire; one is removed only by /logout.
class Sessions final {
public:
    // Four random 32-bit numbers written as eight hex digits each make a 32-character token. The
    // random device is used under the same lock as the set.
    std::string open()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::string token;
        for (int i = 0; i < 4; ++i) {
            char part[9];
            std::snprintf(part, sizeof part, "%08x", static_cast<unsigned>(m_random()));
            token += part;
        }
        m_tokens.insert(token);
        return token;
    }
    // Removes every stored token that appears anywhere in the request's Cookie header. The header
    // is read before the lock is taken.
    void close(const httplib::Request &request)
    {
        const std::string cookies = request.get_header_value("Cookie");
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_tokens.begin(); it != m_tokens.end();)
            it = cookies.find(*it) != std::string::npos ? m_tokens.erase(it) : std::next(it);
    }
    // True when any "tarvel_session=" pair in the Cookie header holds a stored token, so a stale
    // cookie sent beside a valid one still passes.
    bool valid(const httplib::Request &request) const
    {
        const std::string cookies = request.get_header_value("Cookie");
        const std::string key = std::string(kSessionCookie) + "=";
        std::lock_guard<std::mutex> lock(m_mutex);
        for (std::size_t at = cookies.find(key); at != std::string::npos; at = cookies.find(key, at + 1)) {
            // A match counts only at the start of the header or after a space or ';', so a cookie
            // whose name merely ends in the key, such as "xtarvel_session", is skipped.
            if (at != 0 && cookies[at - 1] != ' ' && cookies[at - 1] != ';')
                continue;
            const std::size_t start = at + key.size();
            const std::size_t end = cookies.find(';', start);
            // The value runs to the next ';' or to the end of the header; with no ';', the npos
            // length takes the rest.
            if (m_tokens.count(cookies.substr(start, end == std::string::npos ? end : end - start)))
                return true;
        }
        return false;
    }

private:
    mutable std::mutex m_mutex;
    std::set<std::string> m_tokens;
    std::random_device m_random;
};

// Path=/ sends the cookie with every address of the server. HttpOnly keeps it out of
// document.cookie, so page scripts cannot read it.
std::string sessionCookie(const std::string &token)
{
    return std::string(kSessionCookie) + "=" + token + "; Path=/; HttpOnly; SameSite=Lax";
}

// next travels in a hidden field back to POST /login, which redirects there only when safeNext
// accepts it. error is inserted as it is, and the only non-empty error passed is fixed text.
std::string loginPage(const std::string &next, const std::string &error)
{
    return page("Sign in",
                "<h1>Sign in to Tarvel</h1>" + (error.empty() ? "" : "<p class=\"error\">" + error + "</p>") +
                    "<form method=\"post\" action=\"/login\">"
                    "<input type=\"hidden\" name=\"next\" value=\"" +
                    htmlEscape(next) +
                    "\">"
                    "<p><label for=\"username\">User name</label><input id=\"username\" name=\"username\"></p>"
                    "<p><label for=\"password\">Password</label>"
                    "<input id=\"password\" name=\"password\" type=\"password\"></p>"
                    "<p><button id=\"signin\" type=\"submit\">Sign in</button></p>"
                    "<p>Demo practice: user <b>demo</b>, password <b>demo</b>.</p></form>");
}

// The export link carries the id dispensedProductsByDay and kReportTitle as its text. The form
// submits to the same address, whose handler ignores the query, so running the analysis shows this
// page again.
std::string reportPage()
{
    return page("KPI report",
                "<h1>Key performance indicators</h1>"
                "<form method=\"get\"><input type=\"hidden\" name=\"kpi_analysis_id\" value=\"9\">"
                "<p><label>Date from</label><input name=\"from\" type=\"date\" value=\"2026-12-01\"></p>"
                "<p><label>Date to</label><input name=\"to\" type=\"date\" value=\"2026-12-07\"></p>"
                "<p><label>Item class</label><select name=\"item_class\"><option>All</option>"
                "<option>Reference laboratory</option><option>Dental</option></select></p>"
                "<p><button type=\"submit\">Run analysis</button></p></form>"
                "<h2>Reports</h2><ul>"
                "<li><a href=\"#\">Revenue by day</a></li>"
                "<li><a id=\"dispensedProductsByDay\" href=\"" +
                    std::string(kExportPath) + "?kpi_analysis_id=9&amp;report=dispensed_products_by_day\">" +
                    kReportTitle + "</a></li></ul>");
}

// How a history comes in when it is fetched: after a delay, in one part or two (the first part's entries
// shown first), the whole within 100 to 1500 ms. The same patient and seed always give the same plan.
struct FillPlan {
    // The HTML of each part, cut from the patient's history at an entry boundary, so firstPart +
    // secondPart is the whole history.
    std::string firstPart, secondPart; // secondPart empty: one part
    // How long the history handler sleeps before it answers part 1 and part 2.
    int firstDelayMs = 0, secondDelayMs = 0;
};

// The hash starts from the seed, and the patient's identifier is mixed in first. Each call of next
// then mixes its salt into the running value, so the plan depends on the order of the calls:
// swapping "parts" and "first" would change every patient's plan.
FillPlan fillPlan(const practice::Patient &patient, std::uint32_t seed)
{
    std::uint32_t hash = 2166136261u ^ seed;
    const auto next = [&hash](const std::string &salt) {
        for (unsigned char c : salt)
            hash = (hash ^ c) * 16777619u;
        hash ^= hash >> 15;
        return hash;
    };
    next(patient.id);
    FillPlan plan;
    const std::string entry = "<div class=\"entry\">";
    std::vector<std::size_t> starts;
    for (std::size_t at = patient.historyHtml.find(entry); at != std::string::npos;
         at = patient.historyHtml.find(entry, at + 1))
        starts.push_back(at);
    // The history is split only when it has at least two entries and the running hash is divisible
    // by 3; otherwise it comes in one part.
    if (starts.size() >= 2 && next("parts") % 3 == 0) {
        // The cut falls at the start of the middle entry. With 4 entries it is the third entry's
        // start, so the first part holds two entries and any mark-up before them.
        const std::size_t cut = starts[starts.size() / 2];
        plan.firstPart = patient.historyHtml.substr(0, cut);
        plan.secondPart = patient.historyHtml.substr(cut);
        // The first part comes after 50 to 700 ms. The second comes after 50 to 1500 minus that;
        // with a first delay of 300, the second falls between 50 and 1200 ms, so both together
        // never exceed 1500.
        plan.firstDelayMs = 50 + static_cast<int>(next("first") % 651);
        plan.secondDelayMs =
            50 + static_cast<int>(next("second") % static_cast<std::uint32_t>(1451 - plan.firstDelayMs));
    } else {
        plan.firstPart = patient.historyHtml;
        // One part comes after 100 to 1500 ms, the same range as the two parts together.
        plan.firstDelayMs = 100 + static_cast<int>(next("first") % 1401);
    }
    return plan;
}

// The entry a chunked fill shows first: no term in it, so only the whole history can match.
const char *const kFirstPart = "<div class=\"entry\">2026-11-28 Weight check. No concerns.</div>";

// The mark-up of each entry of a history, without the entry's own element.
std::vector<std::string> historyEntries(const std::string &historyHtml)
{
    // An entry ends at the first "</div>" after its opening tag, so an entry with a nested div is
    // cut at the inner close.
    const std::string open = "<div class=\"entry\">", close = "</div>";
    std::vector<std::string> entries;
    // Each search resumes after the previous entry's close, so an entry is never counted twice.
    for (std::size_t at = historyHtml.find(open); at != std::string::npos; at = historyHtml.find(open, at)) {
        at += open.size();
        const std::size_t end = historyHtml.find(close, at);
        // An entry with no close is dropped, and no later entries are looked for.
        if (end == std::string::npos)
            break;
        entries.push_back(historyHtml.substr(at, end - at));
        at = end + close.size();
    }
    return entries;
}

// A patient as the zoo's pages ask for it: the names, the history and its entries.
std::string patientJson(const practice::Patient &patient)
{
    // The entries array holds the same entries as historyHtml, each made into a string by
    // jsString.
    std::string entries;
    for (const std::string &entry : historyEntries(patient.historyHtml))
        entries += (entries.empty() ? "" : ",") + jsString(entry);
    return "{\"id\":" + jsString(patient.id) + ",\"name\":" + jsString(patient.name) +
           ",\"client\":{\"id\":" + jsString(patient.clientId) + ",\"first\":" + jsString(patient.clientFirst) +
           ",\"last\":" + jsString(patient.clientLast) + "},\"historyHtml\":" + jsString(patient.historyHtml) +
           ",\"entries\":[" + entries + "]}";
}

// The ways a page of today's web applications fills its history (body and script, split by \x1f), or empty
// for an ordinary page.
std::string specialPage(const practice::Patient &patient, practice::Fault fault, const std::string &body)
{
    using F = practice::Fault;
    // The whole history as a script string literal, inserted as it is into the scripts of most of
    // the cases below.
    const std::string historyHtml = jsString(patient.historyHtml);
    // Closes the section that patientPage's body left open; every case that uses it must not close
    // the section again.
    const std::string placeholder = "<div id=\"patientHistory\">Loading\xE2\x80\xA6</div></section>";
    // A first part at once, the whole history about 600 ms later, after the pause of the kind.
    const auto chunked = [&](const std::string &pause) {
        // The whole history is fetched first and its JSON thrown away; only then is kFirstPart
        // shown and the kind's pause started. rest() appends the full history after kFirstPart, so
        // the finished element holds the first entry twice.
        return body + placeholder + "<p id=\"banner\" style=\"opacity:1\">History</p>\x1f" +
               "(function(){var h=document.getElementById('patientHistory');"
               "function rest(){h.insertAdjacentHTML('beforeend'," +
               historyHtml + ");}fetch('/patients/history/" + patient.id +
               "?part=whole').then(function(r){return r.json();}).then(function(){h.innerHTML='" + kFirstPart +
               "';" + pause + "});})();";
    };
    // Each case returns the body, the separator and the script. A kind with no case here gets an
    // empty string, which patientPage takes as a request for its ordinary page.
    switch (fault) {
    // The pause is 600 ms of animation frames, so it stalls wherever frames are not being drawn.
    case F::ChunkFrames:
        return chunked("(async function(){var t0=performance.now();while(performance.now()-t0<600)"
                       "await new Promise(function(r){requestAnimationFrame(r);});rest();})();");
    // The pause runs in idle callbacks until 600 ms have passed.
    case F::ChunkIdle:
        return chunked("var t0=performance.now();(function f(){if(performance.now()-t0<600)"
                       "requestIdleCallback(f);else rest();})();");
    // The pause is a loop of MessageChannel posts, each answered by the next, until 600 ms have
    // passed; no timer or frame is involved.
    case F::ChunkChannel:
        return chunked("var c=new MessageChannel(),t0=performance.now();c.port1.onmessage=function(){"
                       "if(performance.now()-t0<600)c.port2.postMessage(0);else rest();};c.port2.postMessage(0);");
    // A worker built from a Blob waits 600 ms and posts back; the page appends the history and
    // ends the worker.
    case F::ChunkWorker:
        return chunked("var w=new Worker(URL.createObjectURL(new Blob(['setTimeout(function(){postMessage(1);},"
                       "600);'],{type:'text/javascript'})));w.onmessage=function(){w.terminate();rest();};");
    case F::ChunkEvents:
        // Has no kFirstPart prelude of its own: the first event's HTML replaces the placeholder,
        // and the second is appended. The stream is then closed so that EventSource does not
        // reconnect and receive both events again.
        return body + placeholder + "\x1f" +
               "(function(){var h=document.getElementById('patientHistory'),n=0,"
               "es=new EventSource('/patients/history-events/" +
               patient.id +
               "');es.onmessage=function(e){var a=JSON.parse(e.data);if(n++===0)h.innerHTML=a.html;"
               "else{h.insertAdjacentHTML('beforeend',a.html);es.close();}};})();";
    // The module's own handler sleeps 600 ms, so the import resolves that late.
    case F::ChunkImport:
        return chunked("import('/patients/history-module/" + patient.id + ".js').then(function(){rest();});");
    case F::ChunkTransition:
        return chunked(
            "var b=document.getElementById('banner');b.style.transition='opacity 0.6s linear';"
            "b.addEventListener('transitionend',function(){rest();});"
            "requestAnimationFrame(function(){requestAnimationFrame(function(){b.style.opacity='0.2';});"
            "});");
    // /slow-resource sleeps for the ms parameter; the patient parameter is ignored by the handler
    // and only makes each patient's address different.
    case F::ChunkImage:
        return chunked("var i=new Image();i.onload=rest;i.src='/slow-resource?ms=600&patient=" + patient.id +
                       "';");
    // The timer runs in a hidden frame's window rather than in the page's own.
    case F::ChunkBlankFrame:
        return chunked("var f=document.createElement('iframe');f.style.display='none';"
                       "document.body.appendChild(f);f.contentWindow.setTimeout(rest,600);");
    // The history is never filled. The request with part=denied always gets 401, and the page then
    // shows a sign-in form: in an element of the page for SignInOverlay, in a frame through srcdoc
    // for SignInFrame.
    case F::SignInOverlay:
    case F::SignInFrame: {
        const std::string form = "<form><p>Your session has ended.</p><input name=\"username\">"
                                 "<input name=\"password\" type=\"password\"></form>";
        const std::string show = fault == F::SignInOverlay
                                     ? "var d=document.createElement('div');d.id='signInAgain';d.innerHTML='" +
                                           form + "';document.body.appendChild(d);"
                                     : "var d=document.createElement('iframe');d.id='signInAgain';d.srcdoc='" +
                                           form + "';document.body.appendChild(d);";
        return body + placeholder + "\x1f" +
               "(function(){var x=new XMLHttpRequest();x.open('GET','/patients/history/" + patient.id +
               "?part=denied');x.onload=function(){if(x.status!==401)return;" + show + "};x.send();})();";
    }
    // A hidden form with a password field sits in the page while the history fills normally after
    // 50 ms.
    case F::HiddenPassword:
        return body + "<div id=\"patientHistory\"></div></section>" +
               "<form id=\"changePassword\" hidden><input name=\"password\" type=\"password\"></form>\x1f" +
               "setTimeout(function(){document.getElementById('patientHistory').innerHTML=" + historyHtml +
               ";},50);";
    // The element keeps its loading text and aria-busy="true" for good; no script follows the
    // separator.
    case F::Placeholder:
        return body + "<div id=\"patientHistory\" aria-busy=\"true\">Loading\xE2\x80\xA6</div></section>\x1f";
    // replaceState changes the address without a new load, adding ?tab=history or #notes, before
    // the history fills after 50 ms.
    case F::QueryAdded:
    case F::FragmentChanged:
        return body + "<div id=\"patientHistory\"></div></section>\x1f" +
               "history.replaceState(null,'',location.pathname+'" +
               (fault == F::QueryAdded ? "?tab=history" : "#notes") +
               "');setTimeout(function(){document.getElementById('patientHistory').innerHTML=" + historyHtml +
               ";},50);";
    // The element is there but is never filled, and the page has no script.
    case F::EmptyHistory: return body + "<div id=\"patientHistory\"></div></section>\x1f";
    // The history lives only in an open shadow root of a custom element, not in the element's own
    // children.
    case F::ShadowHistory:
        return body + "<div id=\"patientHistory\"><patient-notes></patient-notes></div></section>\x1f" +
               "customElements.define('patient-notes',class extends HTMLElement{connectedCallback(){"
               "this.attachShadow({mode:'open'}).innerHTML=" +
               historyHtml + ";}});";
    // A full sentence is shown first. The whole history replaces it only after two requests in a
    // row, 1200 ms and then 1300 ms of server sleep, so about 2.5 s after the page's script runs.
    case F::SentenceUntilTwoRequests:
        return body + "<div id=\"patientHistory\"><p>No notes recorded for this patient.</p></div></section>\x1f" +
               "(function(){var h=document.getElementById('patientHistory');"
               "function get(q){return fetch('/patients/history/" +
               patient.id +
               "?'+q).then(function(r){return r.json();});}"
               "get('part=none&delay-ms=1200').then(function(){return get('part=whole&delay-ms=1300');})"
               ".then(function(a){h.innerHTML=a.html;});})();";
    // The first part appears after the first request (about 300 ms). A second request starts at
    // 700 ms and sleeps 1600 ms, so the older notes are appended at about 2300 ms.
    case F::OlderNotesLater:
        return body + "<div id=\"patientHistory\"></div></section>\x1f" +
               "(function(){var h=document.getElementById('patientHistory');"
               "function get(q){return fetch('/patients/history/" +
               patient.id +
               "?'+q).then(function(r){return r.json();});}"
               "get('part=none&delay-ms=300').then(function(){h.innerHTML='" +
               kFirstPart +
               "';});"
               "setTimeout(function(){get('part=whole&delay-ms=1600').then(function(a){"
               "h.insertAdjacentHTML('beforeend',a.html);});},700);})();";
    // Three blocking dialogs come first; the history is set only once all of them have been
    // answered.
    case F::Dialogs:
        return body + "<div id=\"patientHistory\"></div></section>\x1f" +
               "alert('Welcome back to Tarvel.');"
               "var read=confirm('Mark the reminders as read?');"
               "var why=prompt('Reason for the visit?','check-up');"
               "document.getElementById('patientHistory').innerHTML=" +
               historyHtml + ";";
    // Asks both ways for a confirmation before the page is left, while the history fills after 50
    // ms.
    case F::BeforeUnload:
        return body + "<div id=\"patientHistory\"></div></section>\x1f" +
               "addEventListener('beforeunload',function(e){e.preventDefault();e.returnValue='';});"
               "window.onbeforeunload=function(){return 'Unsaved changes';};"
               "setTimeout(function(){document.getElementById('patientHistory').innerHTML=" +
               historyHtml + ";},50);";
    // Opens /whats-new in a named window of its own as the page loads.
    case F::Popup:
        return body + "<div id=\"patientHistory\"></div></section>\x1f" +
               "window.open('/whats-new','whatsnew','width=420,height=320');"
               "setTimeout(function(){document.getElementById('patientHistory').innerHTML=" +
               historyHtml + ";},50);";
    // A hidden frame loads the export address, which answers with an attachment, so a download
    // starts while the history fills.
    case F::Download:
        return body + "<div id=\"patientHistory\"></div></section>\x1f" +
               "var f=document.createElement('iframe');f.style.display='none';f.src='/patients/export/" +
               patient.id +
               ".csv';document.body.appendChild(f);"
               "setTimeout(function(){document.getElementById('patientHistory').innerHTML=" +
               historyHtml + ";},50);";
    // The term appears only inside a template element after the history, where it is part of the
    // page's mark-up but is never rendered.
    case F::TemplateTerm:
        return body + "<div id=\"patientHistory\"></div></section>\x1f" +
               "setTimeout(function(){var h=document.getElementById('patientHistory');h.innerHTML=" + historyHtml +
               ";h.insertAdjacentHTML('beforeend','<template x-if=\"false\"><p>Plan: book a "
               "COHAT</p></template>');},50);";
    // The same history in a closed shadow root, which page scripts cannot reach through the
    // element.
    case F::ClosedShadow:
        return body + "<div id=\"patientHistory\"><patient-notes></patient-notes></div></section>\x1f" +
               "customElements.define('patient-notes',class extends HTMLElement{connectedCallback(){"
               "this.attachShadow({mode:'closed'}).innerHTML=" +
               historyHtml + ";}});";
    // The history is ordinary mark-up in the page from the start, shown through a slot of the
    // element's shadow root, so it stays in the element's own children.
    case F::SlottedShadow:
        return body + "<div id=\"patientHistory\"><patient-notes><div class=\"slotted\">" + patient.historyHtml +
               "</div></patient-notes></div></section>\x1f" +
               "customElements.define('patient-notes',class extends HTMLElement{connectedCallback(){"
               "this.attachShadow({mode:'open'}).innerHTML='<h3>Clinical notes</h3><slot></slot>';}});";
    // Only kFirstPart shows at first. The Delete button asks /patients/delete, whose count is read
    // at /patients/deleted. The "more" button fetches the whole history with a 400 ms sleep and
    // puts it in its own place.
    case F::OlderButton:
        return body + "<div id=\"patientHistory\">" + kFirstPart +
               "<button type=\"button\" class=\"delete\" onclick=\"fetch('/patients/delete/" + patient.id +
               "')\">Delete note</button><button type=\"button\" class=\"more\">Show older notes</button></div>"
               "</section>\x1f" +
               "document.querySelector('#patientHistory .more').addEventListener('click',function(){var b=this;"
               "fetch('/patients/history/" +
               patient.id +
               "?part=whole&delay-ms=400').then(function(r){"
               "return r.json();}).then(function(a){b.insertAdjacentHTML('beforebegin',a.html);b.remove();});});";
    // The control differs by kind (an icon with only an aria-label, foreign text with a
    // disclosure, or a bare unclear word); each needs pressing before the older notes are fetched.
    case F::OlderIcon:
    case F::OlderForeign:
    case F::OlderUnknown: {
        const std::string control =
            fault == F::OlderIcon
                ? "<button type=\"button\" class=\"more\" aria-label=\"Show older notes\"><svg width=\"12\" "
                  "height=\"12\"><path d=\"M0 0L12 6L0 12z\"></path></svg></button>"
            : fault == F::OlderForeign
                ? "<button type=\"button\" class=\"more\" aria-expanded=\"false\" aria-controls=\"older-" +
                      patient.id + "\">\xC3\x84ltere Eintr\xC3\xA4ge anzeigen</button><div id=\"older-" +
                      patient.id + "\" hidden></div>"
                : "<button type=\"button\" class=\"more\">Mehr</button>";
        // Pressed, the control fetches the older notes and puts them where it is (the disclosure into its part).
        const std::string put =
            fault == F::OlderForeign
                ? "var p=document.getElementById('older-" + patient.id +
                      "');p.innerHTML=a.html;p.hidden=false;b.setAttribute('aria-expanded','true');"
                : "b.insertAdjacentHTML('beforebegin',a.html);b.remove();";
        return body + "<div id=\"patientHistory\">" + kFirstPart + control + "</div></section>\x1f" +
               "document.querySelector('#patientHistory .more').addEventListener('click',function(){var b=this;"
               "fetch('/patients/history/" +
               patient.id + "?part=whole&delay-ms=400').then(function(r){return r.json();}).then(function(a){" +
               put + "});});";
    }
    // Only kFirstPart and a count of the notes shown; there is no script and nothing more to load.
    case F::PartShown:
        return body + "<div id=\"patientHistory\">" + kFirstPart +
               "<p class=\"count\">Showing 1 of 4 notes</p></div></section>\x1f";
    // Notes come 40 at a time while the end marker is in view, up to 160. The note with the term,
    // number 151 from /patients/notes, therefore arrives only with the fourth batch (121 to 160).
    case F::InfinitePage:
        return body +
               "<div id=\"patientHistory\"></div><div id=\"end\" style=\"height:4px\"></div></section>\x1f" +
               "(function(){var h=document.getElementById('patientHistory'),shown=0,busy=false;"
               "function more(){if(busy||shown>=160)return;busy=true;fetch('/patients/notes/" +
               patient.id +
               "?count=160').then(function(r){return r.json();}).then(function(list){"
               "var html='';for(var i=shown;i<Math.min(shown+40,list.length);i++)"
               "html+='<div class=\"entry\">'+list[i]+'</div>';h.insertAdjacentHTML('beforeend',html);"
               "shown=Math.min(shown+40,list.length);busy=false;});}"
               "new IntersectionObserver(function(es){if(es[0].isIntersecting)more();}).observe("
               "document.getElementById('end'));})();";
    // Only the rows near the visible part of the list are in the page. At scrollTop 0, the first
    // row is 0 and the last is ceil(320/28)+1 = 13, so rows 0 to 12 are drawn. Note 151 sits 4200
    // px down and appears only once the list is scrolled there.
    case F::VirtualList:
        return body + "<div id=\"patientHistory\"><p>Loading\xE2\x80\xA6</p></div></section>\x1f" +
               "(function(){var h=document.getElementById('patientHistory'),rowH=28,notes=[];"
               "fetch('/patients/notes/" +
               patient.id +
               "?count=200').then(function(r){return r.json();})"
               ".then(function(list){notes=list;h.innerHTML='<div class=\"list\" "
               "style=\"height:320px;overflow-y:auto;"
               "position:relative\"><div class=\"inner\" "
               "style=\"position:relative;height:'+(notes.length*rowH)+'px\">"
               "</div></div>';var l=h.querySelector('.list'),inner=h.querySelector('.inner');"
               "function draw(){var first=Math.max(0,Math.floor(l.scrollTop/rowH)-1),"
               "last=Math.min(notes.length,Math.ceil((l.scrollTop+320)/rowH)+1),html='';"
               "for(var i=first;i<last;i++)html+='<div class=\"row\" style=\"position:absolute;top:'+(i*rowH)+"
               "'px;height:'+rowH+'px\">'+notes[i]+'</div>';inner.innerHTML=html;}"
               "l.addEventListener('scroll',function(){requestAnimationFrame(draw);});draw();});})();";
    // The zoo's pages: the header as the server writes it, the history left to the library. The component
    // libraries draw the history element themselves in #app; jQuery and Backbone fill the page's own, each entry
    // through a template the page holds.
    case F::ZooSvelte:
    case F::ZooSolid:
    case F::ZooPreact:
        // The module bundle served by /zoo/ builds the history inside #app; the page itself has no
        // patientHistory element.
        return body + "<div id=\"app\"></div></section><script type=\"module\" src=\"/zoo/" +
               (fault == F::ZooSvelte  ? "svelte"
                : fault == F::ZooSolid ? "solid"
                                       : "preact") +
               ".js\"></script>\x1f";
    // The page's own history element is filled by /zoo/jquery-page.js, each entry through the text
    // template.
    case F::ZooJquery:
        return body +
               "<div id=\"patientHistory\"></div></section>"
               "<script type=\"text/template\" id=\"entryTemplate\"><div class=\"entry\">{{entry}}</div></script>"
               "<script src=\"/zoo/jquery.js\"></script><script src=\"/zoo/jquery-page.js\"></script>\x1f";
    // The same page element, filled through the noteTemplate by the Backbone bundle.
    case F::ZooBackbone:
        return body +
               "<div id=\"patientHistory\"></div></section>"
               "<script type=\"text/template\" id=\"noteTemplate\"><div class=\"entry\"><%= html %></div></script>"
               "<script src=\"/zoo/jquery.js\"></script><script src=\"/zoo/backbone.js\"></script>\x1f";
    // The history is set only after 30 animation frames, and every visibility state the page goes
    // through is kept on window together with the frame count.
    case F::FrameCounted:
        return body + "<div id=\"patientHistory\"></div></section>\x1f" +
               "window.__frames=0;window.__states=[document.visibilityState];"
               "document.addEventListener('visibilitychange',function(){window.__states.push("
               "document.visibilityState);});"
               "(function f(){if(++window.__frames<30)requestAnimationFrame(f);"
               "else document.getElementById('patientHistory').innerHTML=" +
               historyHtml + ";})();";
    // The page fetches /patients/history-data itself and also shows any history the worker posts
    // with this patient's id; a registration failure is ignored, so the page still fills without
    // the worker.
    case F::ServiceWorker:
        // The worker is this patient's page's own (its scope the page alone); the cache all workers' of the site.
        return body + "<div id=\"patientHistory\"></div></section>\x1f" +
               "(function(){var h=document.getElementById('patientHistory');function show(a){h.innerHTML=a.html;}"
               "if(navigator.serviceWorker){navigator.serviceWorker.addEventListener('message',function(e){"
               "if(e.data&&e.data.id==='" +
               patient.id +
               "')show(e.data);});"
               "navigator.serviceWorker.register('/patients/sw.js',{scope:'/patients/view/" +
               patient.id +
               "'}).catch(function(){});navigator.serviceWorker.ready.then(function(){"
               "document.documentElement.dataset.worker='ready';});}"
               "fetch('/patients/history-data?id=" +
               patient.id + "').then(function(r){return r.json();}).then(show);})();";
    // Whatever an earlier page stored in localStorage, possibly another patient's history, is
    // shown at once. The page's own history, under a heading with the name and id, replaces it
    // only after 2600 ms and is then stored for the next page.
    case F::KeptCopy: {
        const std::string heading = jsString(patient.name + " (" + patient.id + ")");
        return body + "<div id=\"patientHistory\"></div></section>\x1f" +
               "(function(){var h=document.getElementById('patientHistory');"
               "var kept=localStorage.getItem('kept-history');if(kept)h.innerHTML=kept;"
               "setTimeout(function(){fetch('/patients/history/" +
               patient.id +
               "?part=whole').then(function(r){return r.json();}).then(function(a){"
               "var t=document.createElement('h3');t.textContent=" +
               heading +
               ";h.innerHTML='';h.appendChild(t);h.insertAdjacentHTML('beforeend',a.html);"
               "localStorage.setItem('kept-history',h.innerHTML);});},2600);})();";
    }
    // The empty string tells patientPage to build an ordinary page.
    default: return {};
    }
}

// Builds the patient page. The order of the checks matters: MissingElement first, then the special
// kinds, then the late-filling kinds, then stepped, and last the ordinary delayed fill.
std::string patientPage(const practice::Patient &patient, practice::Fault fault, int fillDelayMs, bool stepped)
{
    const std::string title = patient.name + " (" + patient.id + ")";
    std::string body = "<h1>" + htmlEscape(title) + "</h1><p>Client: " + htmlEscape(patient.clientFirst) + " " +
                       htmlEscape(patient.clientLast) + " (" + patient.clientId +
                       ")</p><nav class=\"tabs\"><a href=\"#tab_tabDetails\">Details</a>"
                       "<a href=\"#tab_tabHistory\">History</a></nav><section id=\"tab_tabHistory\">";
    // The page has no patientHistory element at all.
    if (fault == practice::Fault::MissingElement)
        return page(title, body + "<p>History is not available.</p></section>");
    // The body is the part before the first separator and the script the part after it.
    if (const std::string special = specialPage(patient, fault, body); !special.empty())
        return page(title, special.substr(0, special.find('\x1f')), special.substr(special.find('\x1f') + 1));
    // These kinds show a loading text where the history will go; the others start with an empty
    // element.
    const bool placeholder = stepped || fault == practice::Fault::TimerFill ||
                             fault == practice::Fault::SlowBody || fault == practice::Fault::FrameFill;
    body += placeholder ? "<div id=\"patientHistory\">Loading\xE2\x80\xA6</div></section>"
                        : "<div id=\"patientHistory\"></div></section>";
    // Ways of filling a history late that only a careful look tells from a finished page.
    const std::string put = "function(a){document.getElementById('patientHistory').innerHTML=a.html;}";
    // The history is set 900 ms after the load event rather than after the script runs.
    if (fault == practice::Fault::TimerFill)
        return page(title, body,
                    "addEventListener('load',function(){setTimeout(function(){document.getElementById('"
                    "patientHistory').innerHTML=" +
                        jsString(patient.historyHtml) + ";},900);});");
    // The answer's headers arrive at once and its body a second later, from the history handler's
    // slow-body branch.
    if (fault == practice::Fault::SlowBody)
        return page(title, body,
                    "fetch('/patients/history/" + patient.id +
                        "?part=whole&slow-body=1').then(function(r){return r.json();}).then(" + put + ");");
    // A hidden frame fetches the history and writes it into this page's element.
    if (fault == practice::Fault::FrameFill)
        return page(title, body + "<iframe src=\"/patients/history-frame/" + patient.id + "\" hidden></iframe>");
    // The image is asked from /slow-resource with no ms, so the page's load event waits
    // slowResourceMs, 6000 by default; the history still fills after the ordinary delay.
    if (fault == practice::Fault::SlowResource)
        body += "<img src=\"/slow-resource\" alt=\"\" width=\"1\" height=\"1\">";
    if (stepped) {
        // As the real application does it too: a placeholder, then the history from its own address, which
        // may answer in two parts, the first shown while the second is on its way.
        const std::string address = "/patients/history/" + patient.id + "?part=";
        // Part 1 or 2 is sleeping and split as fillPlan decides. When part 1 says more, both parts
        // are set together, so the first part is never lost.
        const std::string script = "(function(){var h=document.getElementById('patientHistory');"
                                   "function part(n){return fetch('" +
                                   address +
                                   "'+n).then(function(r){return r.json();});}"
                                   "part(1).then(function(a){h.innerHTML=a.html;if(!a.more)return;"
                                   "return part(2).then(function(b){h.innerHTML=a.html+b.html;});});})();";
        return page(title, body, script);
    }
    // The history is filled by the page's own script a moment after load, as the real application does.
    const std::string script = "setTimeout(function(){document.getElementById('patientHistory').innerHTML=" +
                               jsString(patient.historyHtml) + ";}," + std::to_string(fillDelayMs) + ");";
    return page(title, body, script);
}

// Notes first to last of nine, the term in note 8 only, each naming the patient (no two patients' alike).
std::string nineNotes(const practice::Patient &patient, int first, int last)
{
    std::string html;
    for (int note = first; note <= last; ++note)
        html += "<div class=\"entry\">2026-0" + std::to_string(note) + "-15 Note " + std::to_string(note) + ": " +
                (note == 8 ? "Plan: COHAT under anaesthesia." : "Weight stable, teeth fine.") + " (" +
                htmlEscape(patient.name) + ")</div>";
    return html;
}

// Accepts only an address on this server: it must begin with '/', but not with "//", which a
// browser would read as the start of another host's address.
bool safeNext(const std::string &next)
{
    return next.size() > 0 && next[0] == '/' && next.rfind("//", 0) != 0;
}

} // namespace

// All routes are registered before the bind, and the state they share lives in this function's
// locals, which the handlers capture by reference until the server stops.
int main(int argc, char **argv)
{
    ServerOptions options;
    if (!parseArguments(argc, argv, options)) {
        usage();
        return 2;
    }
    // Built once from the options; every handler reads it and none changes it.
    const practice::PracticeData data(options.data);
    // Prints the report CSV and exits before any port is bound.
    if (options.printReport) {
        const std::string csv = data.reportCsv();
        std::fwrite(csv.data(), 1, csv.size(), stdout);
        return 0;
    }

    Sessions sessions;
    // One mutex guards flakySeen, deleted, recentPages and refusals.
    std::mutex flakyMutex;
    std::set<std::string> flakySeen;
    std::set<std::string> deleted;
    // Atomic because /patients/redirects-off writes it while page handlers on other threads read
    // it.
    std::atomic<bool> redirectsOn{true}; // the redirect-cached kind redirects until told otherwise
    std::deque<std::chrono::steady_clock::time_point> recentPages; // of the last second, for --rate-limit
    int refusals = 0;
    httplib::Server server;
    // Every view of the window keeps connections open, and some pages hold a request for seconds (a worker's late
    // fetch, an event stream): enough threads that no page waits for another's.
    server.new_task_queue = [] { return new httplib::ThreadPool(64); };
    const char *const html = "text/html; charset=utf-8";

    // Every page but the sign-in page needs the session cookie.
    server.set_pre_routing_handler([&](const httplib::Request &request, httplib::Response &response) {
        // The count of deleted notes is the tests' to read, with no session of their own.
        if (request.path == "/login" || request.path == "/logout" || request.path == "/favicon.ico" ||
            request.path == "/patients/deleted" || request.path == "/patients/redirects-off" ||
            request.path == "/patients/refusals" || sessions.valid(request))
            return httplib::Server::HandlerResponse::Unhandled;
        // The browser gets a new session cookie and is sent back to the same address, where it now
        // passes the check; an empty target goes to "/".
        if (options.autoSignIn) {
            response.set_header("Set-Cookie", sessionCookie(sessions.open()));
            response.set_redirect(request.target.empty() ? "/" : request.target);
            return httplib::Server::HandlerResponse::Handled;
        }
        // The address asked for travels as next, encoded as a query parameter, and POST /login
        // returns there after signing in.
        response.set_redirect("/login?next=" + httplib::detail::encode_query_param(request.target));
        return httplib::Server::HandlerResponse::Handled;
    });

    server.Get("/slow-resource", [&](const httplib::Request &request, httplib::Response &response) {
        // A non-number ms reads as 0 through atoi, so the image answers at once.
        const int ms =
            request.has_param("ms") ? std::atoi(request.get_param_value("ms").c_str()) : options.slowResourceMs;
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        // The length is given because the literal holds zero bytes, at which a plain char pointer
        // constructor would stop.
        response.set_content(std::string("GIF89a\x01\0\x01\0\0\0\0;", 14), "image/gif");
    });
    // Answered with 404 without a session, so the browser's own icon request never lands on the
    // sign-in redirect.
    server.Get("/favicon.ico",
               [](const httplib::Request &, httplib::Response &response) { response.status = 404; });
    server.Get("/login", [&](const httplib::Request &request, httplib::Response &response) {
        response.set_content(loginPage(request.get_param_value("next"), {}), html);
    });
    server.Post("/login", [&](const httplib::Request &request, httplib::Response &response) {
        const std::string next = request.get_param_value("next");
        // Wrong credentials get 403 and the form again, still carrying next.
        if (request.get_param_value("username") != "demo" || request.get_param_value("password") != "demo") {
            response.status = 403;
            response.set_content(loginPage(next, "Wrong user name or password."), html);
            return;
        }
        response.set_header("Set-Cookie", sessionCookie(sessions.open()));
        // A fresh token is stored and set as a cookie; next is followed only when safeNext accepts
        // it.
        response.set_redirect(safeNext(next) ? next : "/");
    });
    server.Get("/logout", [&](const httplib::Request &request, httplib::Response &response) {
        // Every token named in the cookies is forgotten, so the old cookie no longer passes.
        sessions.close(request);
        response.set_redirect("/login");
    });
    server.Get("/", [&](const httplib::Request &, httplib::Response &response) {
        response.set_content(page("Dashboard", "<h1>Main Street Veterinary Practice</h1><p><a href=\"" +
                                                   std::string(kReportPath) +
                                                   "?kpi_analysis_id=9\">Key performance indicators</a></p>"),
                             html);
    });
    server.Get(kReportPath, [&](const httplib::Request &, httplib::Response &response) {
        response.set_content(reportPage(), html);
    });
    // Sent as an attachment, so a browser saves it rather than showing it.
    server.Get(kExportPath, [&](const httplib::Request &, httplib::Response &response) {
        response.set_header("Content-Disposition", "attachment; filename=\"dispensed_products_by_day.csv\"");
        response.set_content(data.reportCsv(), "text/csv; charset=utf-8");
    });
    // Both logs are opened to append, so several runs of the server add to one file.
    std::ofstream requestLog, accessLog;
    if (!options.requestLog.empty())
        requestLog.open(options.requestLog, std::ios::app);
    std::mutex requestLogMutex;
    if (!options.accessLog.empty()) {
        accessLog.open(options.accessLog, std::ios::app);
        // The logger is installed only with --access-log. It shares requestLogMutex with the
        // request log, and each line is flushed at once so that a reader sees it while the server
        // runs.
        server.set_logger([&](const httplib::Request &request, const httplib::Response &) {
            std::lock_guard<std::mutex> lock(requestLogMutex);
            accessLog << request.method << ' ' << request.target << '\n' << std::flush;
        });
    }
    // The optional "/all" becomes the second match, which only the AllNotes kind reads.
    server.Get(R"(/patients/view/([^/]*)(/all)?)", [&](const httplib::Request &request,
                                                       httplib::Response &response) {
        const std::string id = request.matches[1];
        if (requestLog.is_open()) {
            std::lock_guard<std::mutex> lock(requestLogMutex);
            // Flushed at once, so a test can read which pages have been asked for while the server
            // still runs.
            requestLog << id << '\n' << std::flush;
        }
        // A rate limiter as careful servers have one: more pages than it allows in the last second are refused.
        if (options.rateLimit > 0) {
            // A window of one second: timestamps that old or older are dropped, and a page is
            // refused when the window already holds rateLimit pages. A refused page is not
            // recorded, so with a limit of 5 the sixth page within a second is refused and the
            // next one is accepted once the oldest has aged out.
            std::lock_guard<std::mutex> lock(flakyMutex);
            const auto now = std::chrono::steady_clock::now();
            while (!recentPages.empty() && now - recentPages.front() >= std::chrono::seconds(1))
                recentPages.pop_front();
            if (static_cast<int>(recentPages.size()) >= options.rateLimit) {
                ++refusals;
                response.status = 429;
                response.set_header("Retry-After", "1");
                response.set_content(page("Busy", "<h1>Too many requests</h1>"), html);
                return;
            }
            recentPages.push_back(now);
        }
        // The sleep comes after the rate limiter, so refused pages still answer at once.
        if (options.pageMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(options.pageMs));
        // A --fault entry wins; otherwise the identifier's number less 6500 and faultEvery are
        // given to practice::cyclicFault.
        auto fault = options.faults.count(id) ? options.faults.at(id) : practice::Fault::None;
        if (fault == practice::Fault::None && options.faultEvery > 0)
            fault = practice::cyclicFault(std::atoi(id.c_str()) - 6500, options.faultEvery);
        if (fault == practice::Fault::Flaky || fault == practice::Fault::BusyOnce) {
            std::lock_guard<std::mutex> lock(flakyMutex);
            // The first visit of the identifier is recorded, whichever of the two kinds it has.
            const bool first = flakySeen.insert(id).second;
            // The first visit gets 429 with Retry-After 2, and later visits the ordinary page.
            if (fault == practice::Fault::BusyOnce && first) {
                response.status = 429;
                response.set_header("Retry-After", "2");
                response.set_content(page("Busy", "<h1>Too many requests</h1>"), html);
                return;
            }
            // A Flaky patient's first visit gets the page without a history element, and every
            // later visit the ordinary page.
            fault =
                first && fault == practice::Fault::Flaky ? practice::Fault::MissingElement : practice::Fault::None;
        }
        // The page asks for a user name and password, and shows the patient to the practice's own (nurse,
        // records).
        if ((fault == practice::Fault::BasicAuth &&
             request.get_header_value("Authorization") != "Basic bnVyc2U6cmVjb3Jkcw==") ||
            fault == practice::Fault::BasicAuthAlways) {
            // BasicAuth patients pass only with the one exact Authorization header;
            // BasicAuthAlways patients never pass.
            response.status = 401;
            response.set_header("WWW-Authenticate", "Basic realm=\"Tarvel records\"");
            response.set_content(page("Sign in", "<h1>Authorisation required</h1>"), html);
            return;
        }
        if (fault == practice::Fault::RedirectLoop) {
            // The address alternates between with and without ?loop=1, so the redirects never end.
            response.set_redirect("/patients/view/" + id + (request.has_param("loop") ? "" : "?loop=1"), 302);
            return;
        }
        if (fault == practice::Fault::RedirectCached && redirectsOn) {
            // The permanent redirect may be cached for a day, so a browser can keep following it
            // after /patients/redirects-off ends it here.
            response.set_header("Cache-Control", "max-age=86400");
            // The identifier's first character becomes '9', so 6501 is sent to
            // /patients/view/9501, which may name no patient.
            response.set_redirect("/patients/view/9" + (id.empty() ? std::string() : id.substr(1)), 301);
            return;
        }
        if (fault == practice::Fault::Redirect) {
            response.set_redirect("/patients/view/9" + (id.empty() ? std::string() : id.substr(1)), 301);
            return;
        }
        if (fault == practice::Fault::Elsewhere) {
            // The patient page sends the browser to the dashboard instead.
            response.set_redirect("/", 302);
            return;
        }
        if (fault == practice::Fault::SignInForm) {
            // The sign-in form is served with status 200 at the patient's own address, with that
            // address as next.
            response.set_content(loginPage(request.target, {}), html);
            return;
        }
        const practice::Patient *patient = data.find(id);
        // The sleep comes before the not-found check, so a Slow identifier with no patient still
        // answers late.
        if (fault == practice::Fault::Slow)
            std::this_thread::sleep_for(std::chrono::milliseconds(options.slowMs));
        if (!patient || fault == practice::Fault::NotFound) {
            response.status = 404;
            response.set_content(page("Not found", "<h1>Patient not found</h1>"), html);
            return;
        }
        if (fault == practice::Fault::Drop) {
            // Headers go out, then the connection closes: the browser sees a broken answer.
            response.set_chunked_content_provider("text/html", [](size_t, httplib::DataSink &) { return false; });
            return;
        }
        if (fault == practice::Fault::ServerError) {
            response.status = 500;
            response.set_content(page("Error", "<h1>Something went wrong</h1>"), html);
            return;
        }
        // Only LateFill patients use a different delay: their own from late:ID@MS, or lateMs.
        const int fill = fault != practice::Fault::LateFill ? options.fillDelayMs
                         : options.lateMsById.count(id)     ? options.lateMsById.at(id)
                                                            : options.lateMs;
        // Every answer from here on is kept out of the browser cache.
        response.set_header("Cache-Control", "no-store");
        if (fault == practice::Fault::Paged || fault == practice::Fault::PagedNumbers ||
            fault == practice::Fault::PagedAway || fault == practice::Fault::PagedFar ||
            fault == practice::Fault::AllNotes || fault == practice::Fault::NextAway) {
            // Only AllNotes reads "/all"; for the other paged kinds the longer address gives the
            // ordinary page 1.
            const bool all = fault == practice::Fault::AllNotes && request.matches.size() > 2 &&
                             request.matches[2].length() > 0;
            // The page number is kept between 1 and 3, and a missing or non-numeric page reads as
            // 1.
            const int pageNumber = std::max(1, std::min(3, std::atoi(request.get_param_value("page").c_str())));
            practice::Patient paged = *patient;
            // Page 2 shows notes 4 to 6, so the term in note 8 is only on page 3; "/all" shows
            // notes 1 to 9.
            paged.historyHtml = nineNotes(*patient, all ? 1 : 3 * pageNumber - 2, all ? 9 : 3 * pageNumber);
            const std::string own = "/patients/view/" + id + "?page=";
            std::string pager;
            // These two kinds show notes 1 to 3 with one link and no pager: to this patient's
            // "/all" page, or to an archive address that no route of this server matches.
            if (fault == practice::Fault::AllNotes || fault == practice::Fault::NextAway) {
                if (!all)
                    paged.historyHtml +=
                        fault == practice::Fault::AllNotes
                            ? "<a href=\"/patients/view/" + id + "/all\">View all notes</a>"
                            : "<a rel=\"next\" href=\"/patients/archive/" + id + "?page=2\">Next page</a>";
                response.set_content(patientPage(paged, practice::Fault::None, fill, false), html);
                return;
            }
            if (fault == practice::Fault::PagedNumbers) {
                // Numbered links for the other pages, with the current page as text marked
                // aria-current.
                pager = "<nav aria-label=\"Seiten\">";
                for (int n = 1; n <= 3; ++n)
                    pager += n == pageNumber
                                 ? "<span aria-current=\"page\">" + std::to_string(n) + "</span> "
                                 : "<a href=\"" + own + std::to_string(n) + "\">" + std::to_string(n) + "</a> ";
                pager += "</nav>";
            } else {
                // "Page N of 3" with a Next link until page 3. For PagedAway the link leads to an
                // archive address that no route here matches.
                const std::string next =
                    fault == practice::Fault::PagedAway ? "/archive/patients/" + id + "?page=" : own;
                pager = "<p class=\"pager\">Page " + std::to_string(pageNumber) + " of 3" +
                        (pageNumber < 3 ? " <a rel=\"next\" href=\"" + next + std::to_string(pageNumber + 1) +
                                              "\">Next page</a>"
                                        : std::string()) +
                        "</p>";
            }
            std::string shown = patientPage(paged, practice::Fault::None, fill, false);
            // PagedFar puts the pager after the main element, in nested footer elements just
            // before the script. The other kinds put it at the end of the history's section.
            if (fault == practice::Fault::PagedFar)
                shown.insert(shown.rfind("<script>"), "<footer><div><div>" + pager + "</div></div></footer>");
            else
                shown.insert(shown.find("</section>"), pager);
            response.set_content(shown, html);
            return;
        }
        if (fault == practice::Fault::ScrollMore) {
            // 40 notes at a time from the 160 of /patients/notes, when the page (or the history, a box) nears its
            // end.
            const bool box = (options.placeInKind.count(id) ? options.placeInKind.at(id) : 0) % 2 == 1;
            const std::string body = "<h1>" + htmlEscape(patient->name + " (" + patient->id + ")") +
                                     "</h1><section id=\"tab_tabHistory\"><div id=\"patientHistory\"" +
                                     (box ? " style=\"height:300px;overflow-y:auto\"" : "") + "></div></section>";
            // The first call fetches 160 notes and shows 40. Each later call shows the next 40
            // after 200 ms, and busy keeps a second call from starting meanwhile. The note with
            // the term is number 151, so it comes only with the fourth batch.
            const std::string more =
                "var h=document.getElementById('patientHistory'),shown=0,busy=false,list=null;"
                "function add(){for(var i=shown;i<Math.min(shown+40,list.length);i++)"
                "h.insertAdjacentHTML('beforeend','<div class=\"entry\">'+list[i]+'</div>');"
                "shown=Math.min(shown+40,list.length);busy=false;}"
                "function "
                "more(){if(busy||(list&&shown>=list.length))return;busy=true;if(list){setTimeout(add,200);"
                "return;}fetch('/patients/notes/" +
                id + "?count=160').then(function(r){return r.json();}).then(function(l){list=l;add();});}more();";
            // More notes are asked for when the page, or the box, is scrolled to within 20 px of
            // its end.
            const std::string watch =
                box ? "h.addEventListener('scroll',function(){if(h.scrollTop+h.clientHeight>=h.scrollHeight-20)"
                      "more();});"
                    : "window.onscroll=function(){var s=document.scrollingElement;"
                      "if(s.scrollTop+innerHeight>=s.scrollHeight-20)more();};";
            response.set_content(page(patient->name + " (" + patient->id + ")", body, more + watch), html);
            return;
        }
        if (fault == practice::Fault::SplitTerm || fault == practice::Fault::SplitBlocks) {
            // Five ways of writing the term, some with mark-up or a hidden character between its
            // letters, one for each place in turn.
            static const char *const splits[] = {"CO&shy;HAT", "CO\xE2\x80\x8BHAT", "CO<wbr>HAT", "CO<b>HAT</b>",
                                                 "\xEF\xBC\xA3\xEF\xBC\xAF\xEF\xBC\xA8\xEF\xBC\xA1\xEF\xBC\xB4"};
            practice::Patient split = *patient;
            // One more entry is appended to the patient's history. SplitBlocks ends that entry
            // with "CO" and starts a new one with "HAT", so the term crosses two blocks.
            split.historyHtml +=
                "<div class=\"entry\"><span class=\"date\">2026-12-01</span> <b>Dr. Ada Park</b>: " +
                std::string(fault == practice::Fault::SplitBlocks
                                ? "Dental grade 2; CO</div><div class=\"entry\">HAT"
                                : "Dental grade 3; booked for ") +
                (fault == practice::Fault::SplitBlocks
                     ? ""
                     : splits[(options.placeInKind.count(id) ? options.placeInKind.at(id) : 0) % 5]) +
                ".</div>\n";
            response.set_content(patientPage(split, practice::Fault::None, fill, false), html);
            return;
        }
        // Stepped when --stepped-fill is given or the patient's kind is SteppedFill.
        response.set_content(
            patientPage(*patient, fault, fill, options.steppedFill || fault == practice::Fault::SteppedFill),
            html);
    });
    // What the page kinds of today's web applications ask for besides their history.
    server.Get("/whats-new", [&](const httplib::Request &, httplib::Response &response) {
        response.set_content(page("What's new", "<h1>What's new in Tarvel</h1>"), html);
    });
    server.Get(R"(/patients/export/([^/]*)\.csv)",
               [&](const httplib::Request &request, httplib::Response &response) {
                   // The attachment's name carries the identifier from the address.
                   response.set_header("Content-Disposition", "attachment; filename=\"patient-" +
                                                                  std::string(request.matches[1]) + ".csv\"");
                   response.set_content("Patient ID\r\n" + std::string(request.matches[1]) + "\r\n", "text/csv");
               });
    server.Get(R"(/patients/delete/([^/]*))", [&](const httplib::Request &request, httplib::Response &response) {
        std::lock_guard<std::mutex> lock(flakyMutex);
        // The identifier is recorded; /patients/deleted counts distinct identifiers, so repeated
        // deletes of one patient count once.
        deleted.insert(request.matches[1]);
        response.set_content("{}", "application/json");
    });
    // The redirect-cached kind's record is no longer merged: its page shows the patient again.
    server.Get("/patients/redirects-off", [&](const httplib::Request &, httplib::Response &response) {
        // From now on RedirectCached patients get their ordinary page.
        redirectsOn = false;
        response.set_content("off", "text/plain");
    });
    // How many pages the rate limiter refused (reset=1: from nought again), for the benchmarks.
    server.Get("/patients/refusals", [&](const httplib::Request &request, httplib::Response &response) {
        std::lock_guard<std::mutex> lock(flakyMutex);
        // The count is read before the reset, so reset=1 still returns the count it clears.
        response.set_content(std::to_string(refusals), "text/plain");
        if (request.has_param("reset"))
            refusals = 0;
    });
    // How many notes a visitor asked to delete (a scan never should).
    server.Get("/patients/deleted", [&](const httplib::Request &, httplib::Response &response) {
        std::lock_guard<std::mutex> lock(flakyMutex);
        response.set_content(std::to_string(deleted.size()), "text/plain");
    });
    server.Get(R"(/patients/notes/([^/]*))", [&](const httplib::Request &request, httplib::Response &response) {
        // count is kept between 1 and 5000; a missing one gives a single note.
        const int count = std::max(1, std::min(5000, std::atoi(request.get_param_value("count").c_str())));
        std::string json = "[";
        for (int i = 1; i <= count; ++i) {
            // The month is i % 12 + 1, padded below 10, so note 8 is dated 2026-09-15 and note 9
            // is dated 2026-10-15; the term is in note 151 only.
            const std::string text = "2026-" + std::string(i % 12 < 9 ? "0" : "") + std::to_string(i % 12 + 1) +
                                     "-15 Note " + std::to_string(i) + ": " +
                                     (i == 151 ? "Plan: COHAT under anaesthesia." : "Weight stable, teeth fine.") +
                                     " (" + std::string(request.matches[1]) + ")"; // no two patients' alike
            json += (i > 1 ? "," : "") + jsString(text);
        }
        response.set_header("Cache-Control", "no-store");
        response.set_content(json + "]", "application/json; charset=utf-8");
    });
    server.Get(R"(/patients/history/([^/]*))", [&](const httplib::Request &request, httplib::Response &response) {
        const practice::Patient *patient = data.find(request.matches[1]);
        if (!patient) {
            response.status = 404;
            return;
        }
        response.set_header("Cache-Control", "no-store");
        if (request.has_param("delay-ms"))
            std::this_thread::sleep_for(
                std::chrono::milliseconds(std::stoi("0" + request.get_param_value("delay-ms"))));
        // Each part= value has its own answer; any other value, including 1 or none at all, gets
        // the first part of the fill plan.
        if (request.get_param_value("part") == "none") {
            response.set_content("{\"html\":\"\",\"more\":false}", "application/json; charset=utf-8");
            return;
        }
        if (request.get_param_value("part") == "whole") {
            const std::string json = "{\"html\":" + jsString(patient->historyHtml) + ",\"more\":false}";
            if (!request.has_param("slow-body")) {
                response.set_content(json, "application/json; charset=utf-8");
                return;
            }
            // The headers go out at once; the body follows a second later.
            response.set_chunked_content_provider("application/json; charset=utf-8",
                                                  [json](size_t, httplib::DataSink &sink) {
                                                      std::this_thread::sleep_for(std::chrono::seconds(1));
                                                      sink.write(json.data(), json.size());
                                                      sink.done();
                                                      return true;
                                                  });
            return;
        }
        if (request.get_param_value("part") == "denied") {
            // The 401 that the sign-in overlay kinds wait for.
            response.status = 401;
            response.set_content("{\"error\":\"session ended\"}", "application/json; charset=utf-8");
            return;
        }
        const FillPlan plan = fillPlan(*patient, options.data.seed);
        const bool second = request.get_param_value("part") == "2";
        // Each part sleeps its own delay from the plan, so one patient with one seed always
        // answers alike.
        std::this_thread::sleep_for(std::chrono::milliseconds(second ? plan.secondDelayMs : plan.firstDelayMs));
        const std::string json = "{\"html\":" + jsString(second ? plan.secondPart : plan.firstPart) +
                                 ",\"more\":" + (!second && !plan.secondPart.empty() ? "true" : "false") + "}";
        response.set_content(json, "application/json; charset=utf-8");
    });
    // The history as the service-worker kind asks for it (the patient in the query, so that a cache may match it
    // without), and as its worker asks for it again: late.
    server.Get("/patients/history-data", [&](const httplib::Request &request, httplib::Response &response) {
        const practice::Patient *patient = data.find(request.get_param_value("id"));
        if (!patient) {
            response.status = 404;
            return;
        }
        // The worker's second request carries late, so the page's fresh copy arrives 2600 ms after
        // the cached one.
        if (request.has_param("late"))
            std::this_thread::sleep_for(std::chrono::milliseconds(2600));
        response.set_header("Cache-Control", "no-store");
        response.set_content("{\"html\":" + jsString(patient->historyHtml) + "}",
                             "application/json; charset=utf-8");
    });
    // Stale while it revalidates: the cache's answer for any patient's history at once, the fresh one fetched,
    // kept as the only one and sent to the page.
    server.Get("/patients/sw.js", [&](const httplib::Request &, httplib::Response &response) {
        response.set_header("Cache-Control", "no-store");
        // Any cached history is answered at once, whatever patient's it is. The fresh answer then
        // replaces every entry of the cache and is posted to the page that asked, with the id from
        // the query.
        response.set_content(
            "self.addEventListener('install',function(){self.skipWaiting();});"
            "self.addEventListener('activate',function(e){e.waitUntil(self.clients.claim());});"
            "self.addEventListener('fetch',function(e){var url=new URL(e.request.url);"
            "if(url.pathname!=='/patients/history-data')return;var client=e.clientId;"
            "e.respondWith(caches.open('histories').then(function(cache){"
            "var fresh=fetch(url.pathname+url.search+'&late=1',{credentials:'same-origin'}).then(function(r){"
            "var copy=r.clone();return cache.keys().then(function(keys){return Promise.all(keys.map("
            "function(k){return cache.delete(k);}));}).then(function(){return cache.put(e.request,copy.clone());})"
            ".then(function(){return copy.json();}).then(function(a){return self.clients.get(client).then("
            "function(c){if(c)c.postMessage({id:url.searchParams.get('id'),html:a.html});});})"
            ".then(function(){return r;});});"
            "return cache.match(e.request,{ignoreSearch:true}).then(function(hit){"
            "if(hit){e.waitUntil(fresh.catch(function(){}));return hit;}return fresh;});}));});",
            "text/javascript");
    });
    // The first part, then the whole history 600 ms later, as server-sent events.
    server.Get(R"(/patients/history-events/([^/]*))", [&](const httplib::Request &request,
                                                          httplib::Response &response) {
        const practice::Patient *patient = data.find(request.matches[1]);
        if (!patient) {
            response.status = 404;
            return;
        }
        const std::string first = "data: {\"html\":" + jsString(kFirstPart) + "}\n\n";
        const std::string rest = "data: {\"html\":" + jsString(patient->historyHtml) + "}\n\n";
        response.set_header("Cache-Control", "no-store");
        // Sends the first event, waits 600 ms, sends the whole history and ends the stream 200 ms
        // later, all in one provider call.
        response.set_chunked_content_provider("text/event-stream", [first, rest](size_t, httplib::DataSink &sink) {
            sink.write(first.data(), first.size());
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
            sink.write(rest.data(), rest.size());
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            sink.done();
            return true;
        });
    });
    // A patient's history for the zoo's pages, after the same delay as the stand-in's own pages fill theirs.
    server.Get(R"(/api/patients/([^/]*)/history)",
               [&](const httplib::Request &request, httplib::Response &response) {
                   const practice::Patient *patient = data.find(request.matches[1]);
                   // Even the 404 is marked no-store.
                   response.set_header("Cache-Control", "no-store");
                   if (!patient) {
                       response.status = 404;
                       response.set_content("{\"error\":\"no such patient\"}", "application/json; charset=utf-8");
                       return;
                   }
                   // The same fillDelayMs the ordinary pages wait before they fill, so zoo pages
                   // and ordinary pages fill alike.
                   std::this_thread::sleep_for(std::chrono::milliseconds(options.fillDelayMs));
                   response.set_content(patientJson(*patient), "application/json; charset=utf-8");
               });
    // The zoo's bundles, built in.
    server.Get(R"(/zoo/([^/]+))", [&](const httplib::Request &request, httplib::Response &response) {
        // The bundles are searched by name in the built-in table; an unknown name gets 404.
        for (int i = 0; i < zoo::kFileCount; ++i) {
            if (zoo::kFiles[i].name != request.matches[1].str())
                continue;
            response.set_content(std::string(zoo::kFiles[i].bytes), "text/javascript; charset=utf-8");
            return;
        }
        response.status = 404;
    });
    // A module that takes 600 ms to come, for a page that waits for it with import().
    server.Get(R"(/patients/history-module/([^/]*)\.js)",
               [&](const httplib::Request &, httplib::Response &response) {
                   // Sleeps 600 ms before answering, so the importing page waits that long.
                   std::this_thread::sleep_for(std::chrono::milliseconds(600));
                   response.set_header("Cache-Control", "no-store");
                   response.set_content("export const ready = true;\n", "text/javascript; charset=utf-8");
               });
    // A frame that fetches the history and puts it into the page that holds it.
    server.Get(
        R"(/patients/history-frame/([^/]*))", [&](const httplib::Request &request, httplib::Response &response) {
            const practice::Patient *patient = data.find(request.matches[1]);
            if (!patient) {
                response.status = 404;
                return;
            }
            response.set_header("Cache-Control", "no-store");
            // The frame's own script writes the history into the parent page's element, so the
            // parent page needs no script of its own.
            response.set_content(page("History", "",
                                      "fetch('/patients/history/" + patient->id +
                                          "?part=whole').then(function(r){return r.json();}).then(function(a){"
                                          "parent.document.getElementById('patientHistory').innerHTML=a.html;});"),
                                 html);
        });

    int port = options.port;
    // Port 0 lets the system pick a free loopback port; a negative result means no port could be
    // bound.
    if (port == 0) {
        port = server.bind_to_any_port("127.0.0.1");
        if (port < 0) {
            std::cerr << "practice-server: cannot bind a port on 127.0.0.1\n";
            return 1;
        }
    } else if (!server.bind_to_port("127.0.0.1", port)) {
        std::cerr << "practice-server: cannot listen on 127.0.0.1:" << port << "\n";
        return 1;
    }
    if (options.stopOnStdinEof) {
        // Tests own this process through a pipe: when they go away, so does the server.
        std::thread([&server] {
            char buffer[256];
            while (std::fread(buffer, 1, sizeof buffer, stdin) > 0) {
            }
            server.stop();
        }).detach();
    }
    // Printed only after a successful bind, so the port shown is the one bound; std::endl flushes
    // it for a reader on a pipe.
    std::cout << "listening on http://127.0.0.1:" << port << "/" << std::endl;
    // The listen on the bound socket blocks here until the server is stopped.
    return server.listen_after_bind() ? 0 : 1;
}

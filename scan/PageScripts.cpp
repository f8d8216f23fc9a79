#include "PageScripts.h"

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <algorithm>
#include <initializer_list>
#include <utility>

static void initPageScripts()
{
    Q_INIT_RESOURCE(page_scripts); // a static library's resources, which the linker would otherwise leave out
}

namespace PageScripts {

namespace {

QString source(const char *file);

// The function in the file applied to arguments written as JSON (so any id or number goes in safely).
QString application(const char *file, const QJsonArray &arguments)
{
    QByteArray list = QJsonDocument(arguments).toJson(QJsonDocument::Compact);
    list[0] = '(';
    list[list.size() - 1] = ')';
    return source(file) + QString::fromUtf8(list);
}

// The same as a statement.
QString call(const char *file, const QJsonArray &arguments)
{
    return application(file, arguments) + u';';
}

// Read once: some scripts are given to a page every tenth of a second (a list scrolled through).
QString source(const char *file)
{
    static const bool initialised = (initPageScripts(), true);
    Q_UNUSED(initialised);
    static QHash<QByteArray, QString> read;
    const QByteArray name(file);
    if (const auto known = read.constFind(name); known != read.cend())
        return *known;
    QFile script(QStringLiteral(":/scan/") + QLatin1String(file));
    if (!script.open(QIODevice::ReadOnly))
        qFatal("The page script %s is missing from the program", file);
    return *read.insert(name, QString::fromUtf8(script.readAll()));
}

// The same call, with the rules every script shares (rules.js) in reach as rules, and the functions of other files
// named in helpers (name, file) in reach under their names: a rule written once for all the scripts that use it.
QString callWith(const char *file, const QJsonArray &arguments,
                 std::initializer_list<std::pair<const char *, const char *>> helpers = {})
{
    // Each in parentheses: a file's opening comment after a bare return or "=" would end the statement there.
    QString script =
        QStringLiteral("(function () {\nvar rules = (\n") + source("rules.js") + QStringLiteral("\n)();\n");
    for (const auto &[name, helperFile] : helpers)
        script += QStringLiteral("var %1 = (\n").arg(QLatin1String(name)) + source(helperFile) +
                  QStringLiteral("\n);\n");
    return script + QStringLiteral("return (\n") + application(file, arguments) + QStringLiteral("\n);\n})();");
}

// The controls that only show more of the history (controls.js), as showsMore.
QString callWithControls(const char *file, const QJsonArray &arguments)
{
    return callWith(file, arguments, {{"showsMore", "controls.js"}});
}

} // namespace

QString look(const QString &patientPath)
{
    return callWithControls("look.js", {QLatin1String(kHistoryElementId), patientPath});
}

QString retryAfter()
{
    static const QString script = call("retry-after.js", {});
    return script;
}

QString reveal(const QString &said)
{
    return callWithControls("reveal.js", {QLatin1String(kHistoryElementId), said});
}

QString scrollPage()
{
    static const QString script = callWith("scroll-page.js", {QLatin1String(kHistoryElementId)});
    return script;
}

QString scrollStep(int maxSteps)
{
    return callWith("scroll.js", {QLatin1String(kHistoryElementId), maxSteps}, {{"composed", "composed.js"}});
}

ScrollStep parseScrollStep(const QString &answerJson)
{
    const QJsonObject step = QJsonDocument::fromJson(answerJson.toUtf8()).object();
    ScrollStep parsed;
    parsed.done = step.isEmpty() || step.value(QLatin1String("done")).toBool();
    parsed.rows = step.value(QLatin1String("rows")).toInt();
    parsed.whole = step.value(QLatin1String("whole")).toBool();
    const QJsonValue markup = step.value(QLatin1String("markup"));
    // The capture's own answer: a JSON string of the percent-encoded mark-up.
    parsed.captureJson =
        markup.isString()
            ? QString::fromUtf8(QJsonDocument(QJsonArray{markup}).toJson(QJsonDocument::Compact)).mid(1).chopped(1)
            : QStringLiteral("null");
    return parsed;
}

namespace {

// An HTTP date: "Mon, 14 Dec 2026 09:00:05 GMT" as servers write it, or the older forms a server may still send.
QDateTime httpDate(const QString &text)
{
    const QString value = text.trimmed();
    const QLocale c = QLocale::c();
    for (const char *format :
         {"ddd, dd MMM yyyy HH:mm:ss 'GMT'", "dddd, dd-MMM-yy HH:mm:ss 'GMT'", "ddd MMM d HH:mm:ss yyyy"}) {
        QDateTime at = c.toDateTime(value, QLatin1String(format));
        if (at.isValid()) {
            at.setTimeSpec(Qt::UTC);
            // A two-digit year is of this century.
            return at.date().year() < 1970 ? at.addYears(100) : at;
        }
    }
    return QDateTime::fromString(value, Qt::RFC2822Date);
}

} // namespace

QString joinCaptures(const QStringList &answersJson)
{
    // Each answer is the JSON string of one page's percent-encoded mark-up: the joined encodings are the encoding
    // of the joined mark-up.
    QString joined;
    for (const QString &answer : answersJson) {
        const QJsonArray value = QJsonDocument::fromJson(u'[' + answer.toUtf8() + u']').array();
        joined += value.at(0).toString();
    }
    return QString::fromUtf8(QJsonDocument(QJsonArray{joined}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}

qint64 parseRetryAfter(const QString &answerJson, const QDateTime &now)
{
    bool ok = false;
    const double ms = answerJson.trimmed().toDouble(&ok);
    if (ok)
        return ms >= 0 ? static_cast<qint64>(ms) : -1;
    const QJsonObject header = QJsonDocument::fromJson(answerJson.toUtf8()).object();
    const QString value = header.value(QLatin1String("value")).toString().trimmed();
    if (value.isEmpty())
        return -1;
    // Seconds, or an HTTP date: counted from the date the same answer gave (Tarvel's clock), else from now.
    const qint64 seconds = value.toLongLong(&ok);
    if (ok)
        return seconds >= 0 ? seconds * 1000 : -1;
    const QDateTime until = httpDate(value);
    if (!until.isValid())
        return -1;
    const QDateTime answered = httpDate(header.value(QLatin1String("date")).toString());
    return std::max<qint64>(0, (answered.isValid() ? answered : now).msecsTo(until));
}

QString capture()
{
    static const QString script =
        callWith("capture.js", {QLatin1String(kHistoryElementId)}, {{"composed", "composed.js"}});
    return script;
}

QString readiness(int settleMs)
{
    return call("readiness.js",
                {QLatin1String(kHistoryElementId), settleMs, settleMs * kEmptyHistorySettleDelays});
}

Look parseLook(const QString &answerJson)
{
    const QJsonObject page = QJsonDocument::fromJson(answerJson.toUtf8()).object();
    Look look;
    look.href = QUrl(page.value(QLatin1String("href")).toString());
    const QString history = page.value(QLatin1String("history")).toString();
    look.history = history == QLatin1String("filled")       ? Look::History::Filled
                   : history == QLatin1String("empty")      ? Look::History::Empty
                   : history == QLatin1String("busy")       ? Look::History::Busy
                   : history == QLatin1String("unreadable") ? Look::History::Unreadable
                                                            : Look::History::Missing;
    look.text = page.value(QLatin1String("text")).toString();
    look.loading = page.value(QLatin1String("loading")).toBool();
    look.password = page.value(QLatin1String("password")).toBool();
    look.reveal = page.value(QLatin1String("reveal")).toString();
    look.unfinished = page.value(QLatin1String("unfinished")).toString();
    look.scroller = page.value(QLatin1String("scroller")).toBool();
    look.revealOnce = page.value(QLatin1String("revealOnce")).toBool();
    look.unknownControl = page.value(QLatin1String("unknownControl")).toString();
    look.holdsMore = page.value(QLatin1String("holdsMore")).toString();
    look.pageScrolls = page.value(QLatin1String("pageScrolls")).toBool();
    look.pageHeight = static_cast<qint64>(page.value(QLatin1String("pageHeight")).toDouble());
    const QJsonObject named = page.value(QLatin1String("named")).toObject();
    look.namedInHeading = named.value(QLatin1String("heading")).toString();
    look.namedOnPage = named.value(QLatin1String("page")).toString();
    look.namedInHistory = named.value(QLatin1String("history")).toString();
    look.controlled = page.value(QLatin1String("controlled")).toBool();
    const QJsonObject pages = page.value(QLatin1String("pages")).toObject();
    look.nextPage = pages.value(QLatin1String("next")).toString();
    const QJsonObject numbered = pages.value(QLatin1String("numbered")).toObject();
    for (auto at = numbered.begin(); at != numbered.end(); ++at)
        look.numberedPages.insert(at.key().toInt(), at.value().toString());
    look.allPage = pages.value(QLatin1String("all")).toString();
    look.awayPage = pages.value(QLatin1String("away")).toString();
    look.pageCount = pages.value(QLatin1String("total")).toInt();
    look.pageCountSaid = pages.value(QLatin1String("said")).toString();
    const QJsonObject ready = page.value(QLatin1String("ready")).toObject();
    look.counted = !ready.isEmpty();
    look.inFlight = ready.value(QLatin1String("inflight")).toInt();
    look.young = ready.value(QLatin1String("young")).toInt();
    look.waiting = ready.value(QLatin1String("waiting")).toInt();
    look.sinceRequestMs = ready.value(QLatin1String("sinceRequest")).toDouble();
    look.sinceChangeMs = ready.value(QLatin1String("sinceChange")).toDouble();
    return look;
}

} // namespace PageScripts

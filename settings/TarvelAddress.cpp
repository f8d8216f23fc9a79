/*
 * Checks a typed Tarvel address and puts it in the form the program uses, and reads and writes it
 * as Address= in the settings file's [Tarvel] section. check() is the single gate: resolve()
 * passes the command line's, the file's or the build's address through it, so all three are
 * refused for the same reasons in the same words. The file functions wrap the text ones: read()
 * decodes at most 64 KiB of the file, and store() rewrites the whole file around the changed
 * section.
 */
#include "TarvelAddress.h"

#include "FileIO.h"
#include "IniText.h"
#include "TarvelError.h"
#include "TextCodec.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QUrl>

namespace TarvelAddress {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("TarvelAddress", text);
}

const QString kSection = QStringLiteral("Tarvel");
const QString kKey = QStringLiteral("Address");

// The loopback addresses: 127.0.0.0/8, ::1 and the name localhost.
bool isThisComputer(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || host == QLatin1String("::1"))
        return true;
    const QStringList parts = host.split(u'.');
    if (parts.size() != 4 || parts.first() != QLatin1String("127"))
        return false;
    for (const QString &part : parts) {
        bool ok = false;
        const int number = part.toInt(&ok);
        if (!ok || number < 0 || number > 255)
            return false;
    }
    return true;
}

} // namespace

Checked check(const QString &typed)
{
    const QString text = typed.trimmed();
    const QString example = QStringLiteral("https://region7.tarvel.example/");
    if (text.isEmpty())
        return {{}, tr("Type your practice's Tarvel address, for example %1").arg(example)};
    // The checks run in this order and the first that fails gives the message. A space anywhere is
    // refused even where the parser would have taken the rest.
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty() || text.contains(u' '))
        return {{}, tr("\u201c%1\u201d is not a web address. It looks like %2").arg(text, example)};
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") && !isThisComputer(url.host()))
        return {{},
                tr("Tarvel is reached over a secure connection: its address begins with https://, not http://.")};
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return {{}, tr("The address begins with https://, for example %1").arg(example)};
    if (!url.userInfo().isEmpty())
        return {{}, tr("Leave out the user name and password: you sign in on Tarvel's own page.")};
    if (url.hasQuery())
        return {{},
                tr("Leave out the part from \u201c?\u201d on: the address is where Tarvel begins, not one of its "
                   "pages.")};
    if (url.hasFragment())
        return {{},
                tr("Leave out the part from \u201c#\u201d on: the address is where Tarvel begins, not one of its "
                   "pages.")};
    if (!url.path().endsWith(u'/'))
        url.setPath(url.path() + u'/');
    url.setScheme(scheme);
    // The browser drops a default port from the addresses it shows: written out, no page would seem Tarvel's.
    if ((scheme == QLatin1String("https") && url.port() == 443) ||
        (scheme == QLatin1String("http") && url.port() == 80))
        url.setPort(-1);
    return {url.toString(QUrl::FullyEncoded), {}};
}

QString fromSettings(const QString &iniText)
{
    return IniText::value(iniText, kSection, kKey);
}

QString withAddress(const QString &iniText, const QString &address)
{
    // The first Address line in any letter case takes the new value, and later duplicates are
    // blanked and then dropped along with lines already empty. Without one, the key is put first
    // in the section.
    QStringList lines = IniText::section(iniText, kSection).value_or(QStringList());
    bool set = false;
    for (QString &line : lines) {
        const qsizetype equals = line.indexOf(u'=');
        if (equals > 0 && line.left(equals).trimmed().compare(kKey, Qt::CaseInsensitive) == 0) {
            line = set ? QString() : kKey + u'=' + address;
            set = true;
        }
    }
    lines.removeAll(QString());
    if (!set)
        lines.prepend(kKey + u'=' + address);
    return IniText::withSection(iniText, kSection, lines);
}

QString read(const QString &iniPath)
{
    QFile file(iniPath);
    // An unreadable or missing file reads as no address, so resolve() falls back to the built one.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return fromSettings(IniText::decode(file.read(64 * 1024)));
}

void store(const QString &iniPath, const QString &address)
{
    QString text;
    // A missing file starts from empty text, so the new file holds only the [Tarvel] section.
    if (QFile::exists(iniPath))
        text = IniText::decode(FileIO::read(iniPath));
    FileIO::write(iniPath, TextCodec::encode(withAddress(text, address), {}));
}

Resolved resolve(const std::optional<QString> &commandLine, const QString &iniPath, const QString &built)
{
    // A command-line value, even an empty one, keeps the file from being read and is checked as
    // given. An empty one therefore gets the "Type your practice's Tarvel address" message, with
    // --tarvel-address named as its place.
    const QString fromFile = commandLine ? QString() : read(iniPath);
    const QString given = commandLine ? *commandLine : fromFile;
    if (!commandLine && given.isEmpty()) {
        // With nothing on the command line, in the file or in the build, both fields come back
        // empty: no address and no error.
        if (built.isEmpty())
            return {};
        // The build's own is held to the same form, in the same words.
        const Checked checked = check(built);
        if (!checked.error.isEmpty())
            return {{}, tr("The Tarvel address the program was built with cannot be used: %1").arg(checked.error)};
        return {checked.address, {}};
    }
    const Checked checked = check(given);
    if (!checked.error.isEmpty()) {
        // The message names the place the refused address came from: the option itself, or the
        // settings file's path with the platform's separators.
        const QString where = commandLine ? QStringLiteral("--tarvel-address") : QDir::toNativeSeparators(iniPath);
        return {{}, tr("The Tarvel address given in %1 cannot be used: %2").arg(where, checked.error)};
    }
    return {checked.address, {}};
}

QString howToSetForGood(const QString &iniPath, const QString &address)
{
    return tr("To set it for good for every computer of the practice, your IT can put these two lines into "
              "\u201c%1\u201d, beside the program:\n[Tarvel]\nAddress=%2\nor start the program with "
              "--tarvel-address %2 (for example in its menu entry).")
        .arg(QDir::toNativeSeparators(iniPath), address);
}

} // namespace TarvelAddress

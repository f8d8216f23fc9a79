/*
 * Sets the process-wide application identity from build-time values and registers fallback font
 * families for three Windows font names, so that on systems without those fonts Qt picks the
 * listed families in order. It also hands out the base address fixed at build time.
 */
#include "Application.h"

#include "TarvelConfig.h"

#include <QApplication>
#include <QFont>

void setUpApplication()
{
    QApplication::setApplicationName(QStringLiteral("Tarvel_Doveruve"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tarvel Doveruve"));
    QApplication::setApplicationVersion(QStringLiteral(TARVEL_VERSION));
    // Each substitution list is tried in order when the requested family is missing.
    QFont::insertSubstitutions(
        QStringLiteral("Segoe UI"),
        {QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")});
    QFont::insertSubstitutions(QStringLiteral("Calibri"),
                               {QStringLiteral("Carlito"), QStringLiteral("DejaVu Sans")});
    QFont::insertSubstitutions(QStringLiteral("Consolas"),
                               {QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Liberation Mono")});
}

QString configuredBaseAddress()
{
    return QStringLiteral(TARVEL_BASE_URL);
}

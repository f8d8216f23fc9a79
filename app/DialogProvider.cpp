#include "DialogProvider.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>

namespace {

QString runFileDialog(QWidget *parent, const FileDialogSettings &settings, QFileDialog::AcceptMode mode)
{
    QFileDialog dialog(parent, settings.title, settings.initialFolder, settings.filter);
    dialog.setAcceptMode(mode);
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog.setDefaultSuffix(settings.defaultSuffix);
    // Saving replaces the file without asking, as the user expects of these lists and exports.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

} // namespace

QString QtDialogProvider::openFile(QWidget *parent, const FileDialogSettings &settings)
{
    return runFileDialog(parent, settings, QFileDialog::AcceptOpen);
}

QString QtDialogProvider::saveFile(QWidget *parent, const FileDialogSettings &settings)
{
    return runFileDialog(parent, settings, QFileDialog::AcceptSave);
}

bool QtDialogProvider::print(QWidget *parent, QPrinter *printer)
{
    QPrintDialog dialog(printer, parent);
    return dialog.exec() == QDialog::Accepted;
}

void QtDialogProvider::showError(QWidget *parent, const QString &message)
{
    QMessageBox::critical(parent, QApplication::applicationDisplayName(), message);
}

int DialogProvider::ask(QWidget *, const QString &, const QStringList &)
{
    return -1;
}

std::optional<QString> DialogProvider::askText(QWidget *, const QString &, const QString &)
{
    return std::nullopt;
}

std::optional<QString> QtDialogProvider::askText(QWidget *parent, const QString &question, const QString &text)
{
    bool ok = false;
    const QString typed = QInputDialog::getText(parent, QApplication::applicationDisplayName(), question,
                                                QLineEdit::Normal, text, &ok);
    return ok ? std::optional<QString>(typed) : std::nullopt;
}

int QtDialogProvider::ask(QWidget *parent, const QString &question, const QStringList &answers)
{
    QMessageBox box(QMessageBox::Question, QApplication::applicationDisplayName(), question, QMessageBox::NoButton,
                    parent);
    QList<QAbstractButton *> buttons; // in the order of answers
    for (const QString &answer : answers)
        buttons.append(
            box.addButton(answer, buttons.isEmpty() ? QMessageBox::AcceptRole : QMessageBox::RejectRole));
    if (!buttons.isEmpty())
        box.setEscapeButton(buttons.constLast());
    box.exec();
    return static_cast<int>(buttons.indexOf(box.clickedButton()));
}

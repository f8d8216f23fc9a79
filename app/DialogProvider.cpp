/*
 * Implements the dialog interface twice. The base class gives ask, askText and askCredentials
 * default answers that mean the user cancelled, which suits providers that cannot ask.
 * QtDialogProvider shows the real modal dialogs, each titled with the application's display name.
 * Open and save both go through one local helper that differs only in accept mode and file mode.
 */
#include "DialogProvider.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QInputDialog>
#include <QLabel>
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
    // Opening accepts only a file that exists; saving accepts any name, including a new one.
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    // Qt appends this suffix when the user types a name without one.
    dialog.setDefaultSuffix(settings.defaultSuffix);
    if (!settings.fileName.isEmpty())
        dialog.selectFile(settings.fileName);
    // Saving replaces the file without asking, as the user expects of these lists and exports.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    // A cancelled dialog, or one accepted with nothing selected, gives the empty string that
    // callers treat as cancel.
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
    // The default used by providers that do not override ask: it reports the box as closed without
    // an answer.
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
    // Cancelling gives nullopt, which is not the same as an empty string the user typed and
    // accepted.
    return ok ? std::optional<QString>(typed) : std::nullopt;
}

std::optional<Credentials> DialogProvider::askCredentials(QWidget *, const QString &)
{
    return std::nullopt;
}

std::optional<Credentials> QtDialogProvider::askCredentials(QWidget *parent, const QString &question)
{
    // The line edits, label and buttons are children of this stack-held dialog and are freed with
    // it, so their text is read before the function returns.
    QDialog dialog(parent);
    dialog.setWindowTitle(QApplication::applicationDisplayName());
    auto *user = new QLineEdit(&dialog);
    user->setAccessibleName(QObject::tr("User name"));
    auto *password = new QLineEdit(&dialog);
    password->setEchoMode(QLineEdit::Password);
    password->setAccessibleName(QObject::tr("Password"));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto *label = new QLabel(question, &dialog);
    label->setWordWrap(true);
    auto *form = new QFormLayout(&dialog);
    form->addRow(label);
    form->addRow(QObject::tr("&User name:"), user);
    form->addRow(QObject::tr("&Password:"), password);
    form->addRow(buttons);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return Credentials{user->text(), password->text()};
}

int QtDialogProvider::ask(QWidget *parent, const QString &question, const QStringList &answers)
{
    QMessageBox box(QMessageBox::Question, QApplication::applicationDisplayName(), question, QMessageBox::NoButton,
                    parent);
    // Indices in this list match the indices in answers, so the returned position identifies the
    // answer chosen.
    QList<QAbstractButton *> buttons; // in the order of answers
    for (const QString &answer : answers)
        buttons.append(
            box.addButton(answer, buttons.isEmpty() ? QMessageBox::AcceptRole : QMessageBox::RejectRole));
    if (!buttons.isEmpty())
        box.setEscapeButton(buttons.constLast());
    box.exec();
    // If the clicked button is not in the list, indexOf gives -1.
    return static_cast<int>(buttons.indexOf(box.clickedButton()));
}

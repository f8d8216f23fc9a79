// Whose page it is: the report's patients, each by identifier, name and client, and the rule by which a page's
// text shows another of them than the patient asked for. A page may show something else first (a worker's
// cached copy, a copy the page keeps itself, a router still on the last patient): such a page is not this
// patient's yet, however still it holds.
#pragma once

#include <QHash>
#include <QString>

#include <memory>
#include <vector>

class ReportTable;

struct PatientNames {
    QString id;
    QString name;       // the patient's
    QString clientLast; // the client's last name
};

class PatientDirectory final {
public:
    explicit PatientDirectory(std::vector<PatientNames> patients);
    // Every patient of the report's data rows, once each.
    static std::shared_ptr<const PatientDirectory> of(const ReportTable &table);

    // The patient of the report that text names where the patient selfId should be named and is not; nullptr
    // when text names this patient (by identifier, or by name where no namesake is named), names nobody of the
    // report, or cannot tell them apart. Another patient counts as named by identifier and name together where
    // text shows identifiers, else by the patient's name and the client's last name together.
    const PatientNames *otherNamedIn(const QString &text, const QString &selfId) const;
    const PatientNames *find(const QString &id) const;

    // Text as words are compared: lower case, every run of what is neither letter nor digit one space, with a
    // space at either end, so that " 6518 " is found only as a word of its own.
    static QString words(const QString &text);

private:
    struct Entry {
        PatientNames names;
        QString id, name, clientLast; // as words
    };
    std::vector<Entry> m_patients;
    QHash<QString, std::size_t> m_byId;
};

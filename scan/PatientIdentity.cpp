#include "PatientIdentity.h"

#include "ReportTable.h"

#include <algorithm>

PatientDirectory::PatientDirectory(std::vector<PatientNames> patients)
{
    for (PatientNames &p : patients) {
        if (p.id.isEmpty() || m_byId.contains(p.id))
            continue;
        Entry entry{p, words(p.id), words(p.name), words(p.clientLast)};
        m_byId.insert(p.id, m_patients.size());
        m_patients.push_back(std::move(entry));
    }
}

std::shared_ptr<const PatientDirectory> PatientDirectory::of(const ReportTable &table)
{
    std::vector<PatientNames> patients;
    patients.reserve(static_cast<std::size_t>(table.dataRowCount()));
    for (int row = 1; row <= table.dataRowCount(); ++row)
        patients.push_back({table.cell(ReportTable::kPatientId, row), table.cell(ReportTable::kPatientName, row),
                            table.cell(ReportTable::kLastName, row)});
    return std::make_shared<const PatientDirectory>(std::move(patients));
}

const PatientNames *PatientDirectory::find(const QString &id) const
{
    const auto at = m_byId.constFind(id);
    return at == m_byId.cend() ? nullptr : &m_patients[*at].names;
}

QString PatientDirectory::words(const QString &text)
{
    QString out(1, u' ');
    out.reserve(text.size() + 2);
    for (const QChar c : text.toLower()) {
        if (c.isLetterOrNumber())
            out += c;
        else if (!out.endsWith(u' '))
            out += u' ';
    }
    if (!out.endsWith(u' '))
        out += u' ';
    return out;
}

const PatientNames *PatientDirectory::otherNamedIn(const QString &text, const QString &selfId) const
{
    const auto self = m_byId.constFind(selfId);
    if (self == m_byId.cend())
        return nullptr;
    const Entry &me = m_patients[*self];
    const QString shown = words(text);
    // A word is never blank: " " is what an empty name comes to.
    const auto holds = [&shown](const QString &word) { return word.size() > 1 && shown.contains(word); };
    const bool identifiers =
        std::any_of(m_patients.cbegin(), m_patients.cend(), [&](const Entry &p) { return holds(p.id); });
    if (holds(me.id))
        return nullptr;
    const PatientNames *other = nullptr;
    bool namesake = false; // a patient of this one's name is among those named
    for (const Entry &p : m_patients) {
        if (&p == &me)
            continue;
        // By identifier and name where the text shows identifiers; else by the patient's and the client's names.
        const bool named = identifiers ? holds(p.id) && (p.name.size() <= 1 || holds(p.name))
                                       : holds(p.name) && holds(p.clientLast);
        if (!named)
            continue;
        other = other ? other : &p.names;
        namesake = namesake || p.name == me.name;
    }
    // This patient's name names this patient, unless a namesake of another is named: then the client's name must
    // be there too.
    if (!other || (holds(me.name) && (!namesake || (me.clientLast.size() > 1 && holds(me.clientLast)))))
        return nullptr;
    return other;
}

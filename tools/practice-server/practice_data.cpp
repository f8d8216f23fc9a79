/*
 * Builds a seeded practice dataset: patients with client names and HTML visit histories, a row
 * order that puts some patients in several rows back to back, and a CSV sales report written from
 * that row order. A local xorshift generator drives the random choices, so the same options give
 * the same patients and report. The constructor fills m_patients, m_byId and m_rowPatients once.
 * find and reportCsv only read them, and reportCsv reseeds its own generator, so repeated calls
 * return identical text. cyclicFault and failsRow map patient numbers to fault kinds without
 * touching the data.
 */
#include "practice_data.h"

#include <array>
#include <cstdio>

namespace practice {
namespace {

// A tiny generator of our own: std distributions differ between standard libraries, this does not.
class Random final {
public:
    // Scrambling the seed makes seed 0 start at state 1 rather than 0, a state that xorshift would
    // never leave.
    explicit Random(std::uint32_t seed) : m_state(seed * 2654435761u + 1u) {}
    // Each xorshift step changes m_state, so the order of draws decides every later value.
    std::uint32_t next()
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        return m_state;
    }
    // Gives 0 to n-1 by modulo; n of zero returns 0 instead of dividing by zero.
    std::size_t below(std::size_t n) { return n == 0 ? 0 : next() % n; }
    // Uses the array's own size N, with one draw per call.
    template <typename T, std::size_t N> const T &pick(const std::array<T, N> &items) { return items[below(N)]; }

private:
    std::uint32_t m_state;
};

// Hard cases on purpose: accents, an empty first name, names with quotes and commas, non-Latin text.
const std::array<const char *, 16> kFirstNames = {
    "Anna",  "José", "Zoë", "Björn", "Renée", "Siân",  "Ngozi", "Liam",
    "Chloé", "",     "Mia", "Oskar", "Dara",  "Émile", "Yuki",  "O'Neil",
};
const std::array<const char *, 14> kLastNames = {
    "Smith",    "Müller", "O'Brien", "Nguyen",       "García", "Kowalczyk", "Smith, Jr.",
    "Svensson", "Dubois", "Ivanova", "van der Berg", "Brontë", "Ahmed",     "Ó Súilleabháin",
};
const std::array<const char *, 16> kPatientNames = {
    "Bella", "Max",          "Bella \"Boo\"", "Mr. Whiskers", "Łatka",  "Пушок",     "小白", "Rex",
    "Coco",  "Biscuit, Jr.", "Nala",          "Señor Paws",   "Tigger", "Daisy-Mae", "Loki", "Ziggy",
};
const std::array<const char *, 8> kProducts = {
    "Amoxicillin + clavulanate 250 mg",
    "Meloxicam 1.5 mg/ml oral suspension",
    "Dental chew \"Large\"",
    "Chlorhexidine 0.12% rinse",
    "Buprenorphine 0.3 mg/ml",
    "Cefovecin 80 mg/ml",
    "Gabapentin 100 mg",
    "Prescription diet, dental 2 kg",
};
const std::array<const char *, 5> kStaff = {"Dr. Ada Park", "Dr. Tomás Ruiz", "Nurse Kim", "Dr. Leah Cohen",
                                            "Dr. Femi Ade"};
const std::array<const char *, 6> kNotes = {
    "Routine wellness exam; weight stable.",
    "Owner reports \"eats well\" and is active.",
    "Vaccinated: DHPPi + L4; next due in 12 months.",
    "FeLV+/FIV- test result discussed with owner.",
    "Blood panel: ALT 120 U/L &amp; ALP 98 U/L (50% above last year).",
    "Пациент спокоен, аппетит хороший. 元気です。",
};
// Some histories mention the term the practice looks for, in the cases people type it.
const std::array<const char *, 6> kTermNotes = {
    "Dental grade 3; COHAT recommended.",
    "Booked for cohat next Tuesday.",
    "Cohat performed: 2 extractions (108, 208).",
    "Post-COHAT check: healing well.",
    "Pre-anaesthetic bloods before COHAT: kidney values high, anaesthesia NOT advised.",
    "Estimate given for \"COHAT + radiographs\".",
};

std::string date(Random &random)
{
    // Month 1 to 11 and day 1 to 28, so every date is valid and the ten characters fit the buffer.
    char text[16];
    std::snprintf(text, sizeof text, "2026-%02u-%02u", unsigned(1 + random.below(11)),
                  unsigned(1 + random.below(28)));
    return text;
}

std::string history(Random &random, bool mentionsTerm)
{
    std::string html;
    // Gives two to five entries. termAt is drawn even when no term is wanted, and both branches
    // pick one note, so each entry uses the same number of draws.
    const std::size_t entries = 2 + random.below(4);
    const std::size_t termAt = random.below(entries);
    for (std::size_t e = 0; e < entries; ++e) {
        // When mentionsTerm is set, exactly one entry, the one at termAt, takes a term note.
        const char *note = (mentionsTerm && e == termAt) ? random.pick(kTermNotes) : random.pick(kNotes);
        html += "<div class=\"entry\"><span class=\"date\">" + date(random) + "</span> <b>" + random.pick(kStaff) +
                "</b>: " + note + "</div>\n";
    }
    return html;
}

} // namespace

Fault cyclicFault(int patientNumber, int interval)
{
    // With interval 5, patients 5, 10 … 35 get the seven kinds in order and patient 40 starts
    // again at MissingElement; all other patients, and any interval of zero or below, get None.
    if (interval <= 0 || patientNumber % interval != 0)
        return Fault::None;
    static const Fault kinds[] = {Fault::MissingElement, Fault::NotFound, Fault::ServerError, Fault::Slow,
                                  Fault::Drop,           Fault::Redirect, Fault::SlowResource};
    return kinds[(patientNumber / interval - 1) % (sizeof kinds / sizeof kinds[0])];
}

bool failsRow(Fault fault)
{
    // Returns true for every kind not listed, including the first six kinds in the cycle above;
    // SlowResource is the only cyclic kind that returns false.
    switch (fault) {
    case Fault::None:
    case Fault::SlowResource:
    case Fault::Flaky:
    case Fault::SteppedFill:
    case Fault::TimerFill:
    case Fault::SlowBody:
    case Fault::FrameFill:
    case Fault::ChunkFrames:
    case Fault::ChunkIdle:
    case Fault::ChunkChannel:
    case Fault::ChunkWorker:
    case Fault::ChunkEvents:
    case Fault::ChunkImport:
    case Fault::ChunkTransition:
    case Fault::ChunkImage:
    case Fault::ChunkBlankFrame:
    case Fault::HiddenPassword:
    case Fault::QueryAdded:
    case Fault::FragmentChanged:
    case Fault::EmptyHistory:
    case Fault::FrameCounted:
    case Fault::ZooSvelte:
    case Fault::ZooSolid:
    case Fault::ZooPreact:
    case Fault::ZooJquery:
    case Fault::ZooBackbone: return false;
    default: return true;
    }
}

std::string csvField(const std::string &value)
{
    // Quotes in RFC 4180 style only when a comma, quote, CR or LF is present; an empty value stays
    // empty.
    if (value.find_first_of(",\"\r\n") == std::string::npos)
        return value;
    std::string quoted = "\"";
    for (char c : value) {
        // Doubles each embedded quote, so Bella "Boo" becomes "Bella ""Boo""".
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

PracticeData::PracticeData(const Options &options) : m_options(options)
{
    Random random(options.seed);
    // A negative patient count is treated as zero.
    const int count = options.patients < 0 ? 0 : options.patients;
    m_patients.reserve(count);
    for (int i = 1; i <= count; ++i) {
        Patient p;
        p.id = std::to_string(6500 + i);
        p.name = random.pick(kPatientNames);
        // (i + 1) / 2 gives 3001 for patients 1 and 2 and 3002 for patients 3 and 4, so each
        // consecutive pair shares a client ID.
        p.clientId = std::to_string(3000 + (i + 1) / 2); // neighbours share a client now and then
        // Client names come from index arithmetic rather than from random, so they use no draws.
        p.clientFirst = kFirstNames[(i * 7 + options.seed) % kFirstNames.size()];
        p.clientLast = kLastNames[(i * 5 + options.seed) % kLastNames.size()];
        // About one history in three mentions the term; this draw is made before history runs.
        p.historyHtml = history(random, random.below(3) == 0);
        // The index is read before push_back, so it equals the new patient's position.
        m_byId[p.id] = m_patients.size();
        m_patients.push_back(std::move(p));
    }
    if (count == 0)
        return;
    // The default is one and a half rows per patient, rounded up: 5 patients give (15 + 1) / 2 = 8
    // rows.
    const int rows = options.rows > 0 ? options.rows : (count * 3 + 1) / 2;
    // Visit patients in order and give some of them two or three products in a row, as real days do.
    std::size_t patient = 0;
    while (static_cast<int>(m_rowPatients.size()) < rows) {
        // One visit in four repeats, giving 2 or 3 rows. The inner check stops at exactly rows,
        // and patient wraps to 0 when rows outnumber patients.
        const std::size_t repeat = 1 + (random.below(4) == 0 ? 1 + random.below(2) : 0);
        for (std::size_t k = 0; k < repeat && static_cast<int>(m_rowPatients.size()) < rows; ++k)
            m_rowPatients.push_back(patient);
        patient = (patient + 1) % m_patients.size();
    }
}

const Patient *PracticeData::find(const std::string &id) const
{
    auto it = m_byId.find(id);
    // Returns null for an unknown id. Otherwise it points into m_patients, which no shown member
    // changes after construction.
    return it == m_byId.end() ? nullptr : &m_patients[it->second];
}

std::string PracticeData::reportCsv() const
{
    static const char *const header = "Client ID,First Name,Last Name,Patient ID,Patient Name,Invoice Number,"
                                      "Product Name,Quantity,Sale Date,Invoice Status,Staff,Line Item Provider,"
                                      "Branch,Rx ID,Batch Number,Expiration Date,Label";
    // Seeding from seed + 17 gives every call the same text, and the constructor's draws cannot
    // shift it.
    Random random(m_options.seed + 17);
    std::string csv;
    csv.reserve(m_rowPatients.size() * 200 + 256);
    if (m_options.reportBom)
        csv += "\xEF\xBB\xBF";
    csv += header;
    csv += "\r\n";
    int invoice = 50000;
    for (std::size_t row = 0; row < m_rowPatients.size(); ++row) {
        const Patient &p = m_patients[m_rowPatients[row]];
        // A new invoice starts whenever the patient changes: row patients 0,0,1 get invoices
        // 50001, 50001, 50002.
        if (row == 0 || m_rowPatients[row] != m_rowPatients[row - 1])
            ++invoice;
        const std::string product = random.pick(kProducts);
        const std::string staff = random.pick(kStaff);
        const bool prescription = random.below(3) == 0;
        // Prescription labels carry line breaks inside a quoted field, as the real export does.
        const std::string label =
            prescription ? "Give 1 tablet twice daily\nwith food. Finish the course." : std::string();
        // Braced initializers run left to right, so quantity, date, status, batch and expiry draw
        // in a fixed order. The 17 values match the 17 header columns.
        const std::string fields[] = {
            p.clientId,
            p.clientFirst,
            p.clientLast,
            p.id,
            p.name,
            std::to_string(invoice),
            product,
            std::to_string(1 + random.below(3)),
            date(random),
            random.below(5) == 0 ? "Open" : "Closed",
            staff,
            staff,
            "Main Street Branch",
            prescription ? "RX" + std::to_string(70000 + row) : std::string(),
            "B" + std::to_string(100000 + random.below(900000)),
            "2027-" + std::to_string(10 + random.below(3)) + "-01",
            label,
        };
        // Puts a comma before every field but the first. csvField quotes the label because of its
        // newline.
        for (std::size_t f = 0; f < std::size(fields); ++f) {
            if (f)
                csv += ',';
            csv += csvField(fields[f]);
        }
        csv += "\r\n";
    }
    return csv;
}

} // namespace practice

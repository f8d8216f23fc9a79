// Turning the scan view's answer back into the page's mark-up, holding it as a small HTML document (the
// page buffer) and searching it for the term.
#pragma once

#include "TextCodec.h"

#include <QString>
#include <QStringList>

namespace PageCapture {

// Reads the answer as JSON (a string gives its value; any other JSON, such as null, stays as written),
// then undoes the percent-encoding: "%%" gives "%", runs of "%XX" give bytes, the whole decoded as
// UTF-8; "+" stays "+". Throws TarvelError for a malformed escape or bytes that are not UTF-8.
QString decodeAnswer(const QString &answerJson);

// Whether term stands in one of lines: plain text, letter case ignored by the user's locale, within one line.
// An empty term stands nowhere.
bool anyLineHolds(const QStringList &lines, const QString &term);

} // namespace PageCapture

// The encoding, byte-order mark and line breaks page files are written in. The last page file the viewer
// read sets it; a scan takes it once, when it starts.
struct PageFormat {
    TextFormat text;
    int lineBreak = 0; // PageBuffer::LineBreak
};

// The page buffer: one captured or stored page as lines, with the line-break style and encoding that
// page files are written in.
class PageBuffer final {
public:
    enum class LineBreak { CrLf, Lf, Cr };

    void clear() { m_lines.clear(); }
    // "<html><body>", the mark-up as one line, "</body></html>".
    void setCapturedPage(const QString &markup);
    // Reads a stored page file into the buffer. Its encoding (by byte-order mark, else by the first byte
    // of 128 or more within the first 16,384 bytes: well-formed UTF-8 or the 8-bit code page), its mark
    // and its line-break style become those of later page files. Throws "Cannot open file ..." (buffer
    // unchanged) or the no-mapping error for invalid UTF-8 (text unchanged, format already taken).
    void loadFile(const QString &fileName);
    // The same, from the file's bytes.
    void setFileBytes(const QByteArray &bytes);
    static TextFormat detectFormat(const QByteArray &bytes);

    const QStringList &lines() const { return m_lines; }
    QString text() const; // lines joined with the buffer's line break

    // Plain text, letter case ignored, within one line, from the start. 1 when found, else 0; an empty
    // term is never found.
    int search(const QString &term) const;

    // The bytes of the page file: the buffer's format, or UTF-8 with a mark when the ANSI code page
    // cannot hold a character exactly.
    QByteArray fileBytes() const;
    // Writes the page file through a temporary file, so a failed write leaves an earlier file intact.
    // Throws "Cannot create file ..." on failure.
    void save(const QString &fileName) const;

    TextFormat format() const { return m_format; }
    LineBreak lineBreak() const { return m_lineBreak; }
    // How page files are written: the encoding, mark and line breaks of a page file read earlier.
    void setFileFormat(TextFormat format, LineBreak lineBreak)
    {
        m_format = format;
        m_lineBreak = lineBreak;
    }

private:
    QStringList m_lines;
    TextFormat m_format;
    LineBreak m_lineBreak = LineBreak::CrLf;
};

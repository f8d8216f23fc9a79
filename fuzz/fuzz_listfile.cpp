// The list-file reader: any bytes read or fail with our error; a list read without a level error is saved
// (or refused only where a file cannot hold it) and read back as the same tree.
#include "FuzzSupport.h"
#include "ListFile.h"
#include "TarvelError.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ListFile::Reading reading;
    try {
        reading = ListFile::parse(fuzzBytes(data, size));
    } catch (const TarvelError &) {
        return 0;
    }
    int previous = -1;
    for (const ListNode &node : reading.nodes) {
        FUZZ_CHECK(node.level >= 0 && node.level <= previous + 1, "a node deeper than its parent allows");
        previous = node.level;
    }
    if (!reading.error.isEmpty())
        return 0;
    // Only a list of top-level texts, one of them led by a space, cannot be written back: with no line
    // led by a TAB that space reads as a level. Every other list read is saved as it was read.
    bool deeper = false, spaceLed = false;
    for (const ListNode &node : reading.nodes) {
        deeper = deeper || node.level > 0;
        spaceLed = spaceLed || node.text.startsWith(u' ');
    }
    QByteArray bytes;
    try {
        bytes = ListFile::serializeForSave(reading.nodes, reading.format);
    } catch (const TarvelError &error) {
        FUZZ_CHECK(!deeper && spaceLed, error.message());
        return 0;
    }
    FUZZ_CHECK(deeper || !spaceLed, "a list that reads back otherwise was accepted");
    const ListFile::Reading again = ListFile::parse(bytes);
    FUZZ_CHECK(again.error.isEmpty(), again.error);
    FUZZ_CHECK(again.nodes == reading.nodes, "the tree changed on the way through a file");
    return 0;
}

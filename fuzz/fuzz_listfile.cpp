// The list-file reader: any bytes read or fail with our error; a list read without a level error is written
// and read back as the same tree.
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
    // The format has no way to write a top-level text that starts with a blank: its line would read as
    // indented. Such lists are left out of the round trip.
    for (const ListNode &node : reading.nodes) {
        if (node.level == 0 && (node.text.startsWith(u' ') || node.text.startsWith(u'\t')))
            return 0;
    }
    const ListFile::Reading again = ListFile::parse(ListFile::serialize(reading.nodes, reading.format));
    FUZZ_CHECK(again.error.isEmpty(), again.error);
    FUZZ_CHECK(again.nodes == reading.nodes, "the tree changed on the way through a file");
    return 0;
}

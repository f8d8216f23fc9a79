// The settings-file reader: any bytes read without harm; a placement read whole is written and read back
// the same.
#include "FuzzSupport.h"
#include "PlacementFile.h"

// Parses the bytes against a fixed 1920x1080 desktop. Only when all six parts of a placement were
// read does it copy them into a WindowPlacement. It then writes that placement as text, encodes it
// as Latin-1 and parses it again against the same desktop.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QSize desktop(1920, 1080);
    const StoredPlacement stored = PlacementFile::parse(fuzzBytes(data, size), desktop);
    if (!stored.showCmd || !stored.normalRect || !stored.minMaxPos || !stored.flags || !stored.pixelsPerInch ||
        !stored.formVersion)
        return 0;
    WindowPlacement placement;
    placement.formVersion = *stored.formVersion;
    placement.showCmd = *stored.showCmd;
    placement.flags = *stored.flags;
    placement.pixelsPerInch = *stored.pixelsPerInch;
    placement.minMaxPos = *stored.minMaxPos;
    placement.normalRect = *stored.normalRect;
    const StoredPlacement again =
        PlacementFile::parse(PlacementFile::text(placement, desktop).toLatin1(), desktop);
    // Only the normal rectangle, the min/max position, the show command and the flags are
    // compared; pixels per inch and form version are read back but not checked.
    FUZZ_CHECK(again.normalRect == stored.normalRect && again.minMaxPos == stored.minMaxPos &&
                   again.showCmd == stored.showCmd && again.flags == stored.flags,
               "placement changed on the way through a file");
    return 0;
}

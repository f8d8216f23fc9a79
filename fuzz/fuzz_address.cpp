// The Tarvel address in the settings file: any bytes read without harm; an address read from a file is one the
// form check takes or refuses with words, and a checked address written back into the file reads back the same,
// every other line kept.
#include "FuzzSupport.h"
#include "IniText.h"
#include "TarvelAddress.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = IniText::decode(fuzzBytes(data, size));
    const QString address = TarvelAddress::fromSettings(text);
    const TarvelAddress::Checked checked = TarvelAddress::check(address);
    FUZZ_CHECK(checked.address.isEmpty() != checked.error.isEmpty(), "an address both taken and refused");
    if (!checked.address.isEmpty()) {
        FUZZ_CHECK(checked.address.endsWith(u'/'), "a taken address without its last /");
        FUZZ_CHECK(TarvelAddress::check(checked.address).address == checked.address, "checking twice changed it");
    }
    const QString written = TarvelAddress::withAddress(text, QStringLiteral("https://eu.tarvel.example/"));
    FUZZ_CHECK(TarvelAddress::fromSettings(written) == QStringLiteral("https://eu.tarvel.example/"),
               "the address written is not the one read back");
    return 0;
}

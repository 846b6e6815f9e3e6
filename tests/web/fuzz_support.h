// Shared set-up of the web fuzz targets: the engine with a few variables, a
// function variable and files to include, and handlers that check every pair
// they get lies inside the text that was parsed.
#ifndef WEB_FUZZ_SUPPORT_H
#define WEB_FUZZ_SUPPORT_H

#include <stddef.h>

namespace wf {

void setUp();
// The text the handlers' pairs must lie in: [begin, end].
void expectPairsIn(const char* begin, const char* end);

} // namespace wf

#endif

// Drawing a stored text page into the colour text screen.
#pragma once
#include "data/pages/pages.h"
#include "pc/pc.h"

namespace vd::shell {

// Cells from the top-left of the text buffer at B800h: for each attribute run, `count`
// characters with the run's attribute, until a run of count 0.
void drawTextPage(pc::Pc& pc, const data::TextPage& page);

}  // namespace vd::shell

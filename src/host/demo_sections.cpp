// The demo's sections for the hosts, read from the shell's own slot table.
#include "host/headless.h"
#include "sections/finale/finale.h"
#include "shell/run.h"
#include "shell/state.h"

namespace vd::host {

SectionList demoSections() {
    SectionList list;
    for (const shell::SectionSlot& slot : shell::sectionSlots) list.names.push_back(slot.name);
    list.lastSlot = static_cast<int>(list.names.size()) - 1;
    list.names.push_back(sections::endScrollerName);
    const MenuChoices start;  // the menu's choices at program load
    list.menuStart = {start.starChoice, start.deviceChoice, start.rateChoice};
    return list;
}

}  // namespace vd::host

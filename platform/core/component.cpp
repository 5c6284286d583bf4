/*
 * Keeps two separate things: the ownership tree of components and a process-wide list of palette
 * entries. A component joins its owner's list on construction and leaves it on destruction, so
 * either may be deleted first. The tree takes no lock, while the palette functions share one mutex
 * and return copies.
 */
#include "platform/core/component.h"

#include <algorithm>
#include <mutex>

#include "platform/core/immortal.h"

TComponent::TComponent(TComponent* AOwner) : owner_(AOwner) {
  if (owner_) owner_->Insert(this);
}

// The loop ends because each child's destructor calls Remove on this object and shrinks the list.
// Owned components must therefore come from `new`.
TComponent::~TComponent() {
  // Owned components go last first, as the framework destroys them; each removes itself.
  while (!components_.empty()) delete components_.back();
  if (owner_) owner_->Remove(this);
}

void TComponent::Remove(TComponent* c) {
  components_.erase(std::remove(components_.begin(), components_.end(), c), components_.end());
}

namespace kvplatform {
namespace {
struct Palette {
  std::mutex mu;
  std::vector<PaletteEntry> entries;
};
// Never destroyed, like every process-wide table.
Palette& Pal() {
  static Immortal<Palette> p;
  return p.get();
}
}  // namespace

void RegisterComponents(std::string_view page, std::initializer_list<std::string_view> classes) {
  std::lock_guard lk(Pal().mu);
  for (std::string_view c : classes) {
    // Checked under the same lock as the append, so registering twice adds nothing. The same class
    // on another page is a separate entry.
    const bool known = std::any_of(Pal().entries.begin(), Pal().entries.end(), [&](const auto& e) {
      return e.page == page && e.className == c;
    });
    if (!known) Pal().entries.push_back(PaletteEntry{std::string(page), std::string(c)});
  }
}

std::vector<PaletteEntry> PaletteEntries() {
  std::lock_guard lk(Pal().mu);
  return Pal().entries;
}

std::vector<std::string> PalettePages() {
  std::lock_guard lk(Pal().mu);
  std::vector<std::string> pages;
  for (const auto& e : Pal().entries) {
    if (std::find(pages.begin(), pages.end(), e.page) == pages.end()) pages.push_back(e.page);
  }
  return pages;
}

bool PaletteHas(std::string_view page, std::string_view className) {
  std::lock_guard lk(Pal().mu);
  return std::any_of(Pal().entries.begin(), Pal().entries.end(),
                     [&](const auto& e) { return e.page == page && e.className == className; });
}

}  // namespace kvplatform

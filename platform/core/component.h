// Components in the framework's style: an owner destroys the components it owns, and each unit
// registers its classes on a named page of the component palette.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

class TComponent {
 public:
  explicit TComponent(TComponent* AOwner);
  virtual ~TComponent();
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return owner_; }
  int ComponentCount() const { return static_cast<int>(components_.size()); }
  TComponent* Components(int index) const { return components_.at(index); }

  std::string Name;

 private:
  void Insert(TComponent* c) { components_.push_back(c); }
  void Remove(TComponent* c);

  TComponent* owner_;
  std::vector<TComponent*> components_;  // owned: deleted, last first, with this component
};

namespace kvplatform {

struct PaletteEntry {
  std::string page;
  std::string className;
};

// The component palette: every Register() puts its classes on a page here.
void RegisterComponents(std::string_view page, std::initializer_list<std::string_view> classes);
std::vector<PaletteEntry> PaletteEntries();  // in registration order
std::vector<std::string> PalettePages();     // distinct pages, in first-registration order
bool PaletteHas(std::string_view page, std::string_view className);

}  // namespace kvplatform

// Creates a component owned by `owner` (the owner deletes it), as the framework's `new T(owner)`.
template <class T, class... Args>
T* NewComponent(TComponent* owner, Args&&... args) {
  static_assert(std::is_base_of_v<TComponent, T>);
  return std::make_unique<T>(owner, std::forward<Args>(args)...).release();
}

/*
 * Counts the owners of each object by its address, in a hash table of doubly linked chains. The
 * first reference to an address creates a node with count 1, and later ones only raise the count.
 * The last release unlinks and frees the node and returns true, which tells the caller to delete
 * the object.
 */
#include "korvane/base/kvautoptr.h"

#include "platform/core/immortal.h"

namespace KorvaneSystem {

TReferenceCountHash& TReferenceCountHash::Instance() {
  // Immortal needs the private constructor; a local subclass reaches it.
  struct Constructible : TReferenceCountHash {};
  static kvplatform::Immortal<Constructible> instance;
  return instance.get();
}

TReferenceCountHash::THashNode* TReferenceCountHash::Lookup(const void* address,
                                                            std::size_t bucket) const {
  for (THashNode* n = buckets[bucket]; n; n = n->next) {
    if (n->pointer == address) return n;
  }
  return nullptr;
}

void TReferenceCountHash::AddReference(void* address) {
  if (!address) return;
  const std::size_t b = Bucket(address);
  if (THashNode* n = Lookup(address, b)) {
    ++n->count;
    return;
  }
  // New nodes go in at the head with a null prev, which is how ReleaseReference recognises that
  // buckets[b] itself must move on.
  auto* node = new THashNode{address, 1, buckets[b], nullptr};
  if (buckets[b]) buckets[b]->prev = node;
  buckets[b] = node;
}

bool TReferenceCountHash::ReleaseReference(void* address) {
  if (!address) return false;
  const std::size_t b = Bucket(address);
  THashNode* n = Lookup(address, b);
  if (!n) throw EKvAutoPtr(Messages::AutoPtr::Unlisted);
  if (--n->count > 0) return false;
  if (n->next) n->next->prev = n->prev;
  if (n->prev) {
    n->prev->next = n->next;
  } else {
    buckets[b] = n->next;
  }
  delete n;
  return true;
}

std::int32_t TReferenceCountHash::CountOf(const void* address) const {
  const THashNode* n = Lookup(address, Bucket(address));
  return n ? n->count : 0;
}

}  // namespace KorvaneSystem

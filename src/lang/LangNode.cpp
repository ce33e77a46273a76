/*
 * Holds a tree of components in memory, each node owning its children and handing out plain
 * pointers to them. Linked nodes are not owned; they just receive text and hint changes.
 */
#include "lang/LangNode.h"

namespace kw {

void TLangNode::SetText(const std::string& text) {
    Text_ = text;
    // Writing the field directly, not through SetText, stops the change after one level, so nodes
    // linked to each other cannot recurse endlessly.
    for (TLangNode* linked : Linked)
        linked->Text_ = text;
}

void TLangNode::SetHint(const std::string& hint) {
    Hint_ = hint;
    for (TLangNode* linked : Linked)
        linked->Hint_ = hint;
}

void TLangNode::SetItem(int index, const std::string& text) {
    if (index >= 0 && static_cast<size_t>(index) < Items.size())
        Items[static_cast<size_t>(index)] = text;
}

std::vector<TLangComponent*> TLangNode::Owned() const {
    std::vector<TLangComponent*> out;
    for (const auto& node : Owned_)
        out.push_back(node.get());
    return out;
}

std::vector<TLangComponent*> TLangNode::SubItems() const {
    std::vector<TLangComponent*> out;
    for (const auto& node : SubItems_)
        out.push_back(node.get());
    return out;
}

TLangNode& TLangNode::Own(std::string name, unsigned kinds, std::string text, std::string hint) {
    // The node lives on the heap, so the returned reference stays valid when the vector grows.
    Owned_.push_back(std::make_unique<TLangNode>(std::move(name), kinds, std::move(text), std::move(hint)));
    return *Owned_.back();
}

TLangNode& TLangNode::AddItem(std::string name, std::string text, std::string hint) {
    SubItems_.push_back(
        std::make_unique<TLangNode>(std::move(name), lkMenuItem, std::move(text), std::move(hint)));
    return *SubItems_.back();
}

TLangNode* TLangNode::Find(const std::string& name) {
    if (Name_ == name)
        return this;
    // Depth first, owned components before sub-items; the first match wins.
    for (auto* list : {&Owned_, &SubItems_})
        for (const auto& node : *list)
            if (TLangNode* found = node->Find(name))
                return found;
    return nullptr;
}

} // namespace kw

// A plain in-memory component: the translator's rules can be run and checked on it without any widget
// library, and a walker can collect texts through it.
#pragma once

#include "lang/LangComponent.h"

#include <memory>
#include <string>
#include <vector>

namespace kw {

class TLangNode : public TLangComponent {
public:
    TLangNode(std::string name, unsigned kinds, std::string text = {}, std::string hint = {})
        : Name_(std::move(name)), Kinds_(kinds), Text_(std::move(text)), Hint_(std::move(hint)) {}

    std::string Name() const override { return Name_; }
    unsigned Kinds() const override { return Kinds_; }
    std::string Text() const override { return Text_; }
    // An action passes its caption and hint on to the components linked to it.
    void SetText(const std::string& text) override;
    std::string Hint() const override { return Hint_; }
    void SetHint(const std::string& hint) override;
    void SetCharset(int charset) override { Charset = charset; }
    int ItemCount() const override { return static_cast<int>(Items.size()); }
    void SetItem(int index, const std::string& text) override;
    std::vector<TLangComponent*> Owned() const override;
    std::vector<TLangComponent*> SubItems() const override;

    // Adds a component owned by this one (a form's component) and returns it.
    TLangNode& Own(std::string name, unsigned kinds, std::string text = {}, std::string hint = {});
    // Adds a menu's or menu item's sub-item and returns it.
    TLangNode& AddItem(std::string name, std::string text = {}, std::string hint = {});
    TLangNode* Find(const std::string& name);

    std::vector<std::string> Items;
    std::vector<TLangNode*> Linked;
    int Charset = -1;

private:
    std::string Name_;
    unsigned Kinds_;
    std::string Text_;
    std::string Hint_;
    std::vector<std::unique_ptr<TLangNode>> Owned_;
    std::vector<std::unique_ptr<TLangNode>> SubItems_;
};

} // namespace kw

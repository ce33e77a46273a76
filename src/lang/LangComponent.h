// The components that the translator walks: forms, controls, actions, radio groups, menus and menu items,
// each with a name, a text and a hint. The desktop program maps its widgets, actions and menus onto this
// interface; the rules of the translator see nothing else.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kw {

// What a component is; a component may be several things at once (a form and a radio group are
// controls too).
enum TLangKind : uint8_t {
    lkForm = 1 << 0,
    lkControl = 1 << 1,
    lkAction = 1 << 2,
    lkRadioGroup = 1 << 3,
    lkMenu = 1 << 4,     // a main or pop-up menu
    lkMenuItem = 1 << 5, // an item of a menu, at any depth
};

class TLangComponent {
public:
    virtual ~TLangComponent() = default;

    virtual std::string Name() const = 0;
    virtual unsigned Kinds() const = 0;
    bool Is(TLangKind kind) const { return (Kinds() & kind) != 0; }

    // The caption of a form, label, button, check box, group box, tab or menu item, the text of an edit
    // or combo box, the caption of an action. Setting an action's text passes it on to the controls and
    // menu items linked to it. A setter may throw; the translator ignores the failure.
    virtual std::string Text() const { return {}; }
    virtual void SetText(const std::string& text) { (void)text; }
    virtual std::string Hint() const { return {}; }
    virtual void SetHint(const std::string& hint) { (void)hint; }
    // The Windows font charset of the language (a control's font charset).
    virtual void SetCharset(int charset) { (void)charset; }

    // Radio groups: the items, which the translator replaces but never adds or removes.
    virtual int ItemCount() const { return 0; }
    virtual void SetItem(int index, const std::string& text) { (void)index, (void)text; }

    // The components this one owns, in the order of its layout (a form: all its components).
    virtual std::vector<TLangComponent*> Owned() const { return {}; }
    // Menus: the top-level items; menu items: their sub-items.
    virtual std::vector<TLangComponent*> SubItems() const { return {}; }
};

} // namespace kw

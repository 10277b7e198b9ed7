#pragma once
// The select control: its option children, the selected one and the value.
// Setting the value or the selection from code sends "change" (with the new
// value) when it differs from the old one. The drop-down that lets the player
// choose comes with the host back ends.

#include "rml/element.h"

namespace Rml {

class ElementFormControlSelect : public Element {
public:
    ElementFormControlSelect();

    // The selected option's value attribute (its text when it has none), or
    // the value last set when no option holds it.
    String GetValue() const;
    // Selects the first option with this value; with none, nothing is
    // selected and the value is kept as given.
    void SetValue(const String& value);
    // The selected option's index among the options, -1 for none.
    int GetSelection() const { return selection_; }
    void SetSelection(int index);
    int GetNumOptions() const { return int(options_.size()); }
    Element* GetOption(int index) const;

protected:
    void OnChildrenChanged() override;

private:
    void changed_to(int selection, String value);

    std::vector<Element*> options_;
    int selection_ = -1;
    String value_;  // the value when no option is selected
};

}  // namespace Rml

// The select control's options, selection and value.

#include "rml/element_select.h"

#include "rml/detail.h"

namespace Rml {

namespace {

// Tracks a select's option children as a list, with an index for the selected one and a separate
// text used when none is selected. SetValue and SetSelection both end in changed_to, which stores
// the new state and sends the change event. Replacing the children rebuilds the list and picks an
// option silently.
String option_value(const Element& option) {
    if (const Variant* v = option.GetAttribute("value")) return v->Get<String>();
    // Without a value attribute an option stands for its text.
    String text;
    for (int i = 0; i < option.GetNumChildren(); ++i)
        if (auto* t = dynamic_cast<const ElementText*>(option.GetChild(i))) text += t->GetText();
    return text;
}

}  // namespace

ElementFormControlSelect::ElementFormControlSelect() : Element("select") {}

String ElementFormControlSelect::GetValue() const {
    if (selection_ >= 0 && selection_ < int(options_.size())) return option_value(*options_[size_t(selection_)]);
    return value_;
}

void ElementFormControlSelect::SetValue(const String& value) {
    // When options share a value, the first wins, even if a later one was selected.
    for (size_t i = 0; i < options_.size(); ++i) {
        if (option_value(*options_[i]) == value) {
            changed_to(int(i), value);
            return;
        }
    }
    changed_to(-1, value);
}

void ElementFormControlSelect::SetSelection(int index) {
    if (index < 0 || index >= int(options_.size())) {
        // An index out of range, such as 3 with three options, clears both selection and value.
        changed_to(-1, String());
        return;
    }
    changed_to(index, option_value(*options_[size_t(index)]));
}

Element* ElementFormControlSelect::GetOption(int index) const {
    return index >= 0 && index < int(options_.size()) ? options_[size_t(index)] : nullptr;
}

void ElementFormControlSelect::changed_to(int selection, String value) {
    // Taken before the members change, because GetValue computes its result from them.
    const String old = GetValue();
    const int old_selection = selection_;
    selection_ = selection;
    value_ = selection < 0 ? std::move(value) : String();
    const String now = GetValue();
    // Moving between two options with equal values still sends the event, since the index differs.
    if (now == old && selection_ == old_selection) return;
    DispatchEvent(EventId::Change, Dictionary{{"value", Variant(now)}});
}

void ElementFormControlSelect::OnChildrenChanged() {
    // New options: the first one marked selected, else the first one, is
    // chosen, without a change event (nothing was chosen by anyone).
    options_.clear();
    selection_ = -1;
    value_.clear();
    for (int i = 0; i < GetNumChildren(); ++i) {
        Element* child = GetChild(i);
        if (child->GetTagName() != "option") continue;
        // The size before the push is this option's own index: for option, div, selected option it
        // is 1, as the div is not counted.
        if (selection_ < 0 && child->HasAttribute("selected")) selection_ = int(options_.size());
        options_.push_back(child);
    }
    if (selection_ < 0 && !options_.empty()) selection_ = 0;
}

}  // namespace Rml

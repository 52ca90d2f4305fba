/*
 * Walks the controls and their widgets in step and, where LabelOfField finds a label for an edit
 * control, links the two widgets for keyboard focus and for assistive technology.
 */
#include "heightconv/dialogkit/gtk/gtk_field_labels.h"

#include <string>

#include "heightconv/dialogkit/control_labels.h"

namespace heightconv::dialogkit {

void LabelFields(std::span<const ControlTemplate> controls,
                 const std::vector<GtkWidget*>& widgets) {
    for (std::size_t i = 0; i < controls.size() && i < widgets.size(); ++i) {
        if (controls[i].controlClass != ControlClass::Edit) continue;
        const int label = LabelOfField(controls, i);
        if (label < 0) continue;
        GtkWidget* field = widgets[i];
        // `label` is an index into `controls`, so the two lists have to run parallel for it to
        // pick the right widget.
        GtkWidget* named = widgets[static_cast<std::size_t>(label)];
        // A label's mnemonic also moves the focus to its field.
        if (GTK_IS_LABEL(named)) gtk_label_set_mnemonic_widget(GTK_LABEL(named), field);
        AtkObject* fieldObject = gtk_widget_get_accessible(field);
        AtkObject* labelObject = gtk_widget_get_accessible(named);
        // ATK does not add the inverse of a relation by itself, so each direction is set
        // explicitly.
        atk_object_add_relationship(fieldObject, ATK_RELATION_LABELLED_BY, labelObject);
        atk_object_add_relationship(labelObject, ATK_RELATION_LABEL_FOR, fieldObject);
        const std::string name = SpokenLabel(controls[static_cast<std::size_t>(label)].text);
        atk_object_set_name(fieldObject, name.c_str());
    }
}

}  // namespace heightconv::dialogkit

#pragma once

#include "models/item_template.h"
#include "models/template_set.h"

class QWidget;

namespace quillbox {

class Account;

// The templates in force for a screen: the open vault's set, or the built-ins alone when no
// vault is open above the widget.
const TemplateSet& templatesOf(const QWidget* context);
// The template the entry follows in that set.
const ItemTemplate& templateOf(const QWidget* context, const Account& account);
// The icon glyph of a template (the person icon for a key the table does not know).
QString templateIconOf(const ItemTemplate& itemTemplate);

} // namespace quillbox

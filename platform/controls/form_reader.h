// SPDX-License-Identifier: MIT
#pragma once
// Reads a form description (form_parser.h) into a form: components are made by
// class name from the registry (FormComponentClasses(), where a new class is
// registered), their properties set, and the form's fields and handlers bound
// by name.

#include "platform/controls/form_value.h"
#include "platform/controls/standard_component_classes.h"

#include <QByteArray>

class TForm;

// Reads the description `text` (named `source` in messages) into the form: the
// root object names the form and must be of the bindings' class; every object
// inside it is created, owned by the form, placed on the control it stands in,
// named, bound to the field of its name and given its properties. Raises
// EReadError, naming the line, on anything it cannot read or bind.
void ReadForm(TForm& form, const QByteArray& text, const String& source, const FormBindings& bindings);

// As ReadForm, from the Qt resource ":/<resourceName>".
void ReadFormResource(TForm& form, const String& resourceName, const FormBindings& bindings);

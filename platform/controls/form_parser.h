// SPDX-License-Identifier: MIT
#pragma once
// The structure of a form description, read from its text before anything is
// made of it:
//
//     object Form1: TForm1
//       Caption = 'Form1'
//       object Button1: TButton
//         Left = 208
//         OnClick = Button1Click
//       end
//     end
//
// Property names may be dotted for parts (Font.Height); long strings continue on
// the next line after a "+"; sets are written [a, b].

#include "platform/controls/form_value.h"

#include <QByteArray>
#include <vector>

struct FormProperty {
    String name; // as written, dotted for parts
    FormValue value;
    int line = 0;
};

struct FormObject {
    String name;
    String className;
    int line = 0;
    std::vector<FormProperty> properties; // in the order written
    std::vector<FormObject> objects;      // the objects standing in this one, in order
};

// The root object of the description `text` (named `source` in messages, as
// "<source>, line n: ..."). Raises EReadError on anything that is not a form
// description; text after the root object's end is refused.
FormObject ParseFormDescription(const QByteArray& text, const String& source);

// The window is not built yet; this entry only checks that the layers link.
#include "platform/picture_formats.h"

#include <QGuiApplication>

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    return PictureFormats::Instance().All().empty() ? 1 : 0;
}

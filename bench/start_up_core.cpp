// SPDX-License-Identifier: MIT
// The least a Qt program pays to start: linked with QtCore alone, it prints a
// version as "prism-batch --version" prints its own, and ends. bench/start-up
// times it beside "prism-batch --version".
#include <QString>
#include <QtGlobal>
#include <cstdio>

int main()
{
    const QString version = QStringLiteral("start-up baseline, Qt %1\n").arg(QString::fromLatin1(qVersion()));
    std::fputs(version.toLocal8Bit().constData(), stdout);
    return 0;
}

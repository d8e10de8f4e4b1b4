// SPDX-License-Identifier: MIT
#pragma once
// The folder a step writes its files into, made with the missing ones above it
// before the files are committed, and taken away again when the step fails.

#include <QString>
#include <vector>

// Makes the folder and the missing ones above it, raising "Cannot DOING into
// "PATH": ..." when it cannot (or the path is not a folder); the destructor
// removes those it made unless Keep was called once the step succeeded.
class MadeFolders {
public:
    MadeFolders(const QString& path, const QString& doing);
    ~MadeFolders() { Undo(); }
    MadeFolders(const MadeFolders&) = delete;
    MadeFolders& operator=(const MadeFolders&) = delete;

    void Keep() { made_.clear(); }

private:
    void Undo();

    std::vector<QString> made_;
};

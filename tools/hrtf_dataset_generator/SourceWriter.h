#pragma once

#include <string>
#include <vector>

// Writes one C++ source file that defines tables of a built-in data set.
class SourceWriter {
public:
    SourceWriter(std::string path, std::string setNamespace);

    void addTable(const std::string& name, const std::vector<float>& values);
    void addTable(const std::string& name, const std::vector<int>& values);

    // Returns false when the file cannot be written.
    bool write() const;

private:
    std::string mPath;
    std::string mNamespace;
    std::string mBody;
};

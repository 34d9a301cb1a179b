// A unified diff of two texts, line by line, for test failure messages.
#pragma once

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace qvr::test {

inline std::vector<std::string> DiffLines(const std::string& Text)
{
    std::vector<std::string> lines;
    std::string cur;
    for (char c : Text) {
        if (c == '\n') {
            lines.push_back(cur);
            cur.clear();
        } else if (c != '\r') {
            cur += c;
        }
    }
    if (!cur.empty())
        lines.push_back(cur);
    return lines;
}

// "--- Expected" / "+++ Actual" with hunks of Context lines around each
// change; empty when the texts have the same lines.
inline std::string UnifiedDiff(const std::string& Expected, const std::string& Actual,
                               const std::string& ExpectedName = "expected", const std::string& ActualName = "actual",
                               int Context = 3)
{
    const std::vector<std::string> a = DiffLines(Expected), b = DiffLines(Actual);
    const std::size_t n = a.size(), m = b.size();
    // Longest common subsequence table, from the end.
    std::vector<std::vector<int>> lcs(n + 1, std::vector<int>(m + 1, 0));
    for (std::size_t i = n; i-- > 0;)
        for (std::size_t j = m; j-- > 0;)
            lcs[i][j] = a[i] == b[j] ? lcs[i + 1][j + 1] + 1 : std::max(lcs[i + 1][j], lcs[i][j + 1]);
    struct Op {
        char Tag;  // ' ', '-', '+'
        std::size_t A, B;
    };
    std::vector<Op> ops;
    std::size_t i = 0, j = 0;
    while (i < n || j < m) {
        if (i < n && j < m && a[i] == b[j]) {
            ops.push_back({' ', i++, j++});
        } else if (j < m && (i == n || lcs[i][j + 1] >= lcs[i + 1][j])) {
            ops.push_back({'+', i, j++});
        } else {
            ops.push_back({'-', i++, j});
        }
    }
    std::ostringstream out;
    std::size_t k = 0;
    bool header = false;
    while (k < ops.size()) {
        if (ops[k].Tag == ' ') {
            ++k;
            continue;
        }
        // One hunk: from Context lines before this change to Context lines
        // after the last change that is not further than 2*Context away.
        std::size_t start = k >= static_cast<std::size_t>(Context) ? k - Context : 0;
        std::size_t end = k;
        for (std::size_t q = k; q < ops.size(); ++q)
            if (ops[q].Tag != ' ') {
                if (q > end + 2 * Context)
                    break;
                end = q;
            }
        end = std::min(ops.size(), end + Context + 1);
        if (!header) {
            out << "--- " << ExpectedName << "\n+++ " << ActualName << "\n";
            header = true;
        }
        std::size_t la = 0, lb = 0;
        for (std::size_t q = start; q < end; ++q) {
            la += ops[q].Tag != '+';
            lb += ops[q].Tag != '-';
        }
        out << "@@ -" << ops[start].A + 1 << "," << la << " +" << ops[start].B + 1 << "," << lb << " @@\n";
        for (std::size_t q = start; q < end; ++q)
            out << ops[q].Tag << (ops[q].Tag == '+' ? b[ops[q].B] : a[ops[q].A]) << "\n";
        k = end;
    }
    return out.str();
}

}  // namespace qvr::test

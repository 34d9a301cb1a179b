#include "cli/CliReport.h"

#include <algorithm>
#include <array>
#include <map>

#include "compare/qvrDataLoss.h"
#include "compare/qvrDifferences.h"
#include "exec/qvrSQL_Exec.h"
#include "framework/qvrText.h"

namespace qvr::cli {

std::string DifferenceLabel(const TObjectDifference& D)
{
    std::string s;
    if (!D.Schema.empty())
        s += D.Schema + ".";
    if (!D.Table.empty() && D.Table != D.Name)
        s += D.Table + ".";
    return s + D.Name;
}

int PrintDataLossList(const TDifferences& Q, std::FILE* To)
{
    int loss = 0, warnings = 0;
    for (const auto& d : Q.Items())
        for (const auto& f : d.DataLoss)
            (IsDataLoss(f.Kind) ? loss : warnings) += 1;
    if (loss == 0 && warnings == 0)
        return 0;
    if (loss > 0)
        std::fprintf(To, "data loss: %d statement%s of the update script can lose data:\n", loss,
                     loss == 1 ? "" : "s");
    else
        std::fprintf(To, "warnings: the update script may fail or leave differences:\n");
    for (const auto& d : Q.Items())
        for (const auto& f : d.DataLoss)
            std::fprintf(To, "  %s%s %s: %s\n", IsDataLoss(f.Kind) ? "" : "warning: ", d.KindName,
                         EscapeControls(DifferenceLabel(d)).c_str(), EscapeControls(f.Reason).c_str());
    return loss;
}

void PrintSummary(const TDifferences& Q, std::FILE* To)
{
    // kind -> counts of added, dropped, changed, rebuilt
    std::map<std::string, std::array<int, 4>> rows;
    for (const auto& d : Q.Items())
        rows[d.KindName][static_cast<int>(d.Change)] += 1;
    if (rows.empty()) {
        std::fprintf(To, "no differences\n");
        return;
    }
    std::fprintf(To, "%-20s %7s %7s %7s %7s\n", "kind", "added", "dropped", "changed", "rebuilt");
    for (const auto& [kind, n] : rows)
        std::fprintf(To, "%-20s %7d %7d %7d %7d\n", kind.c_str(), n[0], n[1], n[2], n[3]);
}

std::vector<std::string> DataLossHeader(const TDifferences& Q)
{
    std::vector<std::string> out;
    for (const auto& d : Q.Items())
        for (const auto& f : d.DataLoss)
            if (IsDataLoss(f.Kind))
                out.push_back(DataLossHeaderLine(std::string(d.KindName) + " " + DifferenceLabel(d), f.Reason));
    return out;
}

namespace {

std::string Json(const std::string& S)
{
    std::string o = "\"";
    for (unsigned char c : S) {
        switch (c) {
        case '"': o += "\\\""; break;
        case '\\': o += "\\\\"; break;
        case '\n': o += "\\n"; break;
        case '\r': o += "\\r"; break;
        case '\t': o += "\\t"; break;
        default:
            if (c < 0x20) {
                static const char* hex = "0123456789abcdef";
                o += "\\u00";
                o += hex[c >> 4];
                o += hex[c & 15];
            } else {
                o += static_cast<char>(c);
            }
        }
    }
    return o + "\"";
}

}  // namespace

std::string JsonReport(const TDifferences& Q, const TSQLExec& Exec, int HeaderLines)
{
    const auto& diffs = Q.Items();
    std::map<std::string, std::array<int, 4>> rows;
    for (const auto& d : diffs)
        rows[d.KindName][static_cast<int>(d.Change)] += 1;
    auto lineOf = [&](int Index) {
        return Index >= 0 && Index < Exec.StatementCount() ? Exec.GetStatement(Index)->ScriptLine + 1 + HeaderLines
                                                           : 0;
    };

    std::string o = "{\n  \"format\": \"quarvex-compare-report\",\n  \"version\": 1,\n";
    o += "  \"statements\": " + std::to_string(Q.StatementCount()) + ",\n";
    o += std::string("  \"dataLoss\": ") + (Q.HasDataLoss() ? "true" : "false") + ",\n";
    o += "  \"summary\": [";
    bool first = true;
    for (const auto& [kind, n] : rows) {
        o += first ? "\n" : ",\n";
        first = false;
        o += "    {\"kind\": " + Json(kind) + ", \"added\": " + std::to_string(n[0]) +
             ", \"dropped\": " + std::to_string(n[1]) + ", \"changed\": " + std::to_string(n[2]) +
             ", \"rebuilt\": " + std::to_string(n[3]) + "}";
    }
    o += rows.empty() ? "],\n" : "\n  ],\n";
    o += "  \"objects\": [";
    first = true;
    for (const auto& d : diffs) {
        o += first ? "\n" : ",\n";
        first = false;
        o += "    {\"kind\": " + Json(d.KindName) + ", \"schema\": " + Json(d.Schema) + ", \"name\": " + Json(d.Name) +
             ", \"table\": " + Json(d.Table) + ", \"change\": " + Json(DiffChangeName(d.Change)) +
             ",\n     \"statements\": [";
        for (std::size_t i = 0; i < d.Statements.size(); ++i)
            o += (i ? ", " : "") + std::string("{\"index\": ") + std::to_string(d.Statements[i]) +
                 ", \"line\": " + std::to_string(lineOf(d.Statements[i])) + "}";
        o += "],\n     \"dataLoss\": [";
        for (std::size_t i = 0; i < d.DataLoss.size(); ++i) {
            const auto& f = d.DataLoss[i];
            o += (i ? ", " : "") + std::string("{\"kind\": ") + Json(DataLossKindName(f.Kind)) +
                 ", \"loss\": " + (IsDataLoss(f.Kind) ? "true" : "false") + ", \"reason\": " + Json(f.Reason) +
                 ", \"statement\": " + std::to_string(f.Statement) + "}";
        }
        o += "]}";
    }
    o += diffs.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return o;
}

}  // namespace qvr::cli

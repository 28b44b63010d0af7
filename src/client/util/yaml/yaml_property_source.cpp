#include "client/util/yaml/yaml_property_source.hpp"

#include <fmt/format.h>

#include <unordered_set>

namespace sondex::client::util {
namespace {

ValueType valueType(YamlType type) {
  switch (type) {
    case YamlType::Boolean:
      return ValueType::Boolean;
    case YamlType::Integer:
      return ValueType::Integer;
    case YamlType::Float:
      return ValueType::Float;
    case YamlType::Null:
    case YamlType::Text:
      break;
  }
  return ValueType::Text;
}

/// Walks one document; recursion is bounded by the composer's nesting limit. The first visit of
/// a node costs nothing (it is as large as its text); every later one, and everything below it,
/// spends the budget.
class Flattener {
 public:
  Flattener(const std::string& name, YamlExpansionBudget& budget) : name_(name), budget_(budget) {}

  void flatten(const YamlNode& node, const std::string& key, bool repeated = false) {
    repeated = repeated || !seen_.insert(&node).second;
    if (repeated) budget_.spend(kNodeCost + key.size(), node.mark());
    switch (node.kind()) {
      case YamlNode::Kind::Scalar:
        if (repeated)
          budget_.spend(kEntryCost + key.size() + node.scalar().text.size(), node.mark());
        put(key, node.scalar().type == YamlType::Null ? "" : node.scalar().text,
            valueType(node.scalar().type), node.mark());
        break;
      case YamlNode::Kind::Sequence:
        if (node.items().empty()) put(key, "", ValueType::Text, node.mark());
        for (std::size_t i = 0; i < node.items().size(); ++i) {
          flatten(*node.items()[i], fmt::format("{}[{}]", key, i), repeated);
        }
        break;
      case YamlNode::Kind::Mapping:
        for (const auto& [k, v] : node.entries()) {
          if (!k->isScalar()) {
            throw YamlError(fmt::format("YAML key at line {}, column {} is not a scalar",
                                        k->mark().line, k->mark().column),
                            k->mark());
          }
          const std::string& part = k->raw();
          std::string child = key;
          if (!key.empty() && !part.starts_with("[")) child += '.';
          child += part;
          flatten(*v, child, repeated);
        }
        break;
    }
  }

  std::vector<std::pair<std::string, PropertyValue>> take() { return std::move(entries_); }

 private:
  void put(const std::string& key, std::string text, ValueType type, YamlMark mark) {
    entries_.emplace_back(
        key, PropertyValue{std::move(text), type,
                           fmt::format("{}, line {}, column {}", name_, mark.line, mark.column)});
  }

  // Rough bytes of a node visit and of an entry made, beyond its key and value texts.
  static constexpr std::size_t kNodeCost = 16;
  static constexpr std::size_t kEntryCost = 96;

  const std::string& name_;
  YamlExpansionBudget& budget_;
  std::unordered_set<const YamlNode*> seen_;
  std::vector<std::pair<std::string, PropertyValue>> entries_;
};

}  // namespace

std::vector<std::pair<std::string, PropertyValue>> flattenYaml(const YamlDocument& document,
                                                               const std::string& name,
                                                               YamlExpansionBudget& budget) {
  Flattener flattener(name, budget);
  if (document.root) {
    flattener.flatten(*document.root, document.root->isMapping() ? "" : "document");
  }
  return flattener.take();
}

std::vector<std::pair<std::string, PropertyValue>> flattenYaml(const YamlDocument& document,
                                                               const std::string& name) {
  YamlExpansionBudget budget;
  return flattenYaml(document, name, budget);
}

std::vector<std::shared_ptr<MapPropertySource>> yamlPropertySources(std::string_view text,
                                                                    const std::string& name) {
  YamlExpansionBudget budget;  // one for the whole text: it may hold any number of documents
  std::vector<YamlDocument> documents;
  for (auto& document : composeYaml(text, budget)) {
    if (document.root) documents.push_back(std::move(document));
  }
  std::vector<std::shared_ptr<MapPropertySource>> sources;
  for (std::size_t i = 0; i < documents.size(); ++i) {
    std::string sourceName =
        documents.size() == 1 ? name : fmt::format("{} (document #{})", name, i);
    sources.push_back(std::make_shared<MapPropertySource>(
        sourceName, flattenYaml(documents[i], sourceName, budget)));
  }
  return sources;
}

}  // namespace sondex::client::util

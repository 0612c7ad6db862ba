#include "LdapBrowseModel.h"
#include "LdapClient.h"
#include "LdapConfiguration.h"

int LdapBrowseModel::Node::row() const
{
	if (parent == nullptr)
	{
		return -1;
	}
	for (size_t row = 0; row < parent->children.size(); ++row)
	{
		if (parent->children[row].get() == this)
		{
			return int(row);
		}
	}
	return -1;
}



LdapBrowseModel::LdapBrowseModel(Mode mode, const LdapConfiguration& configuration, QObject* parent) :
	QAbstractItemModel(parent),
	m_mode(mode),
	m_configuration(configuration),
	m_client(std::make_unique<LdapClient>(configuration)),
	m_root(std::make_unique<Node>()),
	m_dnIcon(QStringLiteral(":/core/document-open.png")),
	m_organizationalUnitIcon(QStringLiteral(":/ldap/folder-stash.png")),
	m_attributeIcon(QStringLiteral(":/ldap/attribute.png"))
{
	populateRoot();
}



LdapBrowseModel::~LdapBrowseModel() = default;



QModelIndex LdapBrowseModel::index(int row, int column, const QModelIndex& parent) const
{
	const auto* node = nodeOf(parent);
	if (row < 0 || column < 0 || column >= columnCount(parent) || parent.column() > 0 ||
		size_t(row) >= node->children.size())
	{
		return {};
	}
	return createIndex(row, column, node->children[size_t(row)].get());
}



QModelIndex LdapBrowseModel::parent(const QModelIndex& child) const
{
	if (child.isValid() == false)
	{
		return {};
	}

	const auto* parentNode = nodeOf(child)->parent;
	if (parentNode == nullptr || parentNode == m_root.get())
	{
		return {};
	}
	return createIndex(parentNode->row(), 0, parentNode);
}



int LdapBrowseModel::rowCount(const QModelIndex& parent) const
{
	if (parent.column() > 0)
	{
		return 0;
	}
	return int(nodeOf(parent)->children.size());
}



int LdapBrowseModel::columnCount(const QModelIndex& parent) const
{
	Q_UNUSED(parent)
	return 1;
}



bool LdapBrowseModel::hasChildren(const QModelIndex& parent) const
{
	if (parent.isValid() == false)
	{
		return true;
	}
	const auto* node = nodeOf(parent);
	return node->populated == false || node->children.empty() == false;
}



QVariant LdapBrowseModel::data(const QModelIndex& index, int role) const
{
	if (index.isValid() == false)
	{
		return {};
	}

	const auto* node = nodeOf(index);
	switch (role)
	{
	case Qt::DisplayRole:
		return LdapClient::splitDn(node->name).value(0);
	case Qt::DecorationRole:
		switch (node->type)
		{
		case DnNode:
			return node->name.startsWith(QLatin1String("ou="), Qt::CaseInsensitive) ? m_organizationalUnitIcon : m_dnIcon;
		case AttributeNode:
			return m_attributeIcon;
		case RootNode:
			break;
		}
		return {};
	case ItemNameRole:
		return node->name;
	default:
		break;
	}
	return {};
}



void LdapBrowseModel::fetchMore(const QModelIndex& parent)
{
	populateNode(parent);
}



bool LdapBrowseModel::canFetchMore(const QModelIndex& parent) const
{
	return nodeOf(parent)->populated == false;
}



Qt::ItemFlags LdapBrowseModel::flags(const QModelIndex& index) const
{
	auto flags = QAbstractItemModel::flags(index);
	if (index.isValid())
	{
		flags |= Qt::ItemIsSelectable;
	}
	return flags;
}



QModelIndex LdapBrowseModel::dnToIndex(const QString& dn)
{
	auto parts = LdapClient::splitDn(dn);
	QModelIndex index;
	QStringList collected;

	while (parts.isEmpty() == false)
	{
		populateNode(index);

		collected.prepend(parts.takeLast());
		const auto target = collected.join(QLatin1Char(',')).toLower();

		const auto* node = nodeOf(index);
		int found = -1;
		for (size_t row = 0; row < node->children.size(); ++row)
		{
			if (node->children[row]->name.toLower() == target)
			{
				found = int(row);
				break;
			}
		}
		if (found < 0)
		{
			break;
		}
		index = this->index(found, 0, index);
	}

	return index;
}



QStringList LdapBrowseModel::topLevelContexts(const QStringList& contexts)
{
	QStringList result;
	for (const auto& context : contexts)
	{
		if (context.isEmpty())
		{
			continue;
		}
		const auto nested = std::any_of(contexts.cbegin(), contexts.cend(), [&context](const QString& other) {
			return other.isEmpty() == false && context.endsWith(QLatin1Char(',') + other, Qt::CaseInsensitive);
		});
		const auto known = std::any_of(result.cbegin(), result.cend(), [&context](const QString& kept) {
			return kept.compare(context, Qt::CaseInsensitive) == 0;
		});
		if (nested == false && known == false)
		{
			result.append(context);
		}
	}
	result.sort(Qt::CaseSensitive);
	return result;
}



LdapBrowseModel::Node* LdapBrowseModel::nodeOf(const QModelIndex& index) const
{
	return index.isValid() ? static_cast<Node*>(index.internalPointer()) : m_root.get();
}



void LdapBrowseModel::populateRoot()
{
	const auto baseDn = m_configuration.baseDn();

	QStringList contexts;
	if (baseDn.isEmpty() || m_mode == BrowseBaseDN)
	{
		contexts = topLevelContexts(m_client->fetchNamingContexts() +
									m_client->fetchNamingContexts(QStringLiteral("namingContexts")) +
									m_client->fetchNamingContexts(QStringLiteral("defaultNamingContext")));
	}
	else
	{
		contexts = QStringList{baseDn};
	}

	for (const auto& context : std::as_const(contexts))
	{
		const auto parts = LdapClient::splitDn(context);
		auto* parent = m_root.get();
		for (auto i = parts.size() - 1; i >= 0; --i)
		{
			auto node = std::make_unique<Node>();
			node->parent = parent;
			node->name = parts.mid(i).join(QLatin1Char(','));
			node->type = DnNode;
			parent->children.push_back(std::move(node));
			parent = parent->children.back().get();
		}
	}

	m_root->populated = true;
}



void LdapBrowseModel::populateNode(const QModelIndex& parent)
{
	auto* node = nodeOf(parent);
	if (node->populated)
	{
		return;
	}
	node->populated = true;

	auto dns = m_client->queryDistinguishedNames(node->name, {}, LdapClient::Scope::One);
	dns.sort(Qt::CaseSensitive);

	// a node of a naming context's chain holds the next node of the chain already
	dns.erase(std::remove_if(dns.begin(), dns.end(),
							 [node](const QString& dn) {
								 return std::any_of(node->children.cbegin(), node->children.cend(),
													[&dn](const std::unique_ptr<Node>& child) {
														return child->name.compare(dn, Qt::CaseInsensitive) == 0;
													});
							 }),
			  dns.end());

	QStringList attributes;
	if (m_mode == BrowseAttributes)
	{
		attributes = m_client->queryObjectAttributes(node->name);
		attributes.sort(Qt::CaseSensitive);
	}

	const auto count = dns.size() + attributes.size();
	if (count == 0)
	{
		return;
	}

	const auto first = int(node->children.size());
	beginInsertRows(parent, first, first + int(count) - 1);
	for (const auto& dn : std::as_const(dns))
	{
		auto child = std::make_unique<Node>();
		child->parent = node;
		child->name = dn;
		child->type = DnNode;
		node->children.push_back(std::move(child));
	}
	for (const auto& attribute : std::as_const(attributes))
	{
		auto child = std::make_unique<Node>();
		child->parent = node;
		child->name = attribute;
		child->type = AttributeNode;
		child->populated = true;
		node->children.push_back(std::move(child));
	}
	endInsertRows();
}

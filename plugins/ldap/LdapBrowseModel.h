// The directory as a tree for the browse dialog: naming contexts or the base DN at the top, the objects one
// level below each node loaded when the view first asks, and in attribute mode the attribute names too.
#pragma once

#include <QAbstractItemModel>
#include <QIcon>

#include <memory>
#include <vector>

class LdapClient;
class LdapConfiguration;

class LdapBrowseModel : public QAbstractItemModel
{
	Q_OBJECT
public:
	enum Mode {
		BrowseBaseDN,
		BrowseObjects,
		BrowseAttributes
	};
	Q_ENUM(Mode)

	enum NodeType {
		RootNode,
		DnNode,
		AttributeNode
	};

	static constexpr int ItemNameRole = Qt::UserRole + 1;

	LdapBrowseModel(Mode mode, const LdapConfiguration& configuration, QObject* parent = nullptr);
	~LdapBrowseModel() override;

	QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
	QModelIndex parent(const QModelIndex& child) const override;
	int rowCount(const QModelIndex& parent = QModelIndex()) const override;
	int columnCount(const QModelIndex& parent = QModelIndex()) const override;
	bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
	QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
	void fetchMore(const QModelIndex& parent) override;
	bool canFetchMore(const QModelIndex& parent) const override;
	Qt::ItemFlags flags(const QModelIndex& index) const override;

	QModelIndex dnToIndex(const QString& dn);

	LdapClient& client()
	{
		return *m_client;
	}

	// The naming contexts that are no context's descendant, sorted; a context lies below another when
	// it ends with a comma and that one, whatever the case.
	static QStringList topLevelContexts(const QStringList& contexts);

private:
	struct Node
	{
		Node* parent{nullptr};
		std::vector<std::unique_ptr<Node>> children;
		QString name;
		NodeType type{RootNode};
		bool populated{false};

		int row() const;
	};

	Node* nodeOf(const QModelIndex& index) const;
	void populateRoot();
	void populateNode(const QModelIndex& parent);

	const Mode m_mode;
	const LdapConfiguration& m_configuration;
	std::unique_ptr<LdapClient> m_client;
	std::unique_ptr<Node> m_root;
	QIcon m_dnIcon;
	QIcon m_organizationalUnitIcon;
	QIcon m_attributeIcon;

};

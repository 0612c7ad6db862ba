# Reads the file-scope names and using-directives of small test sources (talvo_test_source_names), the
# basis on which test classes share a compiled unit, and checks them against what each source declares.
#
#   cmake -DWORK_DIRECTORY=<scratch> -P TestSourceNamesTest.cmake

cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/TestSourceNames.cmake")
set(failures "")

# a case: its name, the names and the namespaces expected (sorted, comma-separated), and the source's lines
function(check_case name expected_names expected_usings)
	list(JOIN ARGN "\n" content)
	# the lines' semicolons, escaped to stay within their list elements
	string(REPLACE "\\;" ";" content "${content}")
	set(source "${WORK_DIRECTORY}/${name}.cpp")
	file(WRITE "${source}" "${content}\n")
	talvo_test_source_names(names usings "${source}")
	list(SORT names)
	list(JOIN names "," names)
	list(JOIN usings "," usings)
	if(NOT names STREQUAL expected_names OR NOT usings STREQUAL expected_usings)
		set(failures "${failures}\n  ${name}: names \"${names}\" (expected \"${expected_names}\"), namespaces \"${usings}\" (expected \"${expected_usings}\")" PARENT_SCOPE)
	endif()
endfunction()

check_case(anonymous-namespace "Students,Timeout,readFile" ""
	"namespace {" "" "constexpr int Timeout = 30000\;" "const QStringList Students{\"a\", \"b\"}\;"
	"QByteArray readFile(const QString& path)" "{" "	return {}\;" "}" "" "}")
check_case(types-and-aliases "Kind,Row,Shape,State=ComputerControlInterface::State" ""
	"struct Row" "{" "	int value\;" "}\;" "enum class Kind" "{" "	One," "}\;" "class Shape\;"
	"using State = ComputerControlInterface::State\;")
check_case(macros-and-metatypes "FOREACH_ROW,metatype:rfb::Rect" ""
	"#define FOREACH_ROW(op) op(1)" "#include <QTest>" "Q_DECLARE_METATYPE(rfb::Rect)")
check_case(using-declaration-and-directives "Object" "ServerTest,std::chrono_literals"
	"using Configuration::Object\;" "using namespace ServerTest\;" "using namespace std::chrono_literals\;")
# the class under test, its members, its main (renamed for each class) and indented code declare nothing
check_case(class-and-main "" ""
	"class tst_Foo : public QObject" "{" "	Q_OBJECT" "private Q_SLOTS:" "	void run()\;" "}\;"
	"void tst_Foo::run()" "{" "	const int local = 1\;" "}" "QTEST_GUILESS_MAIN(tst_Foo)"
	"int main(int argc, char** argv)" "{" "	return 0\;" "}" "template<typename T>" "#include \"tst_Foo.moc\"")
check_case(array-and-brace "Names,Rows" ""
	"const char* const Names[] = {\"a\"}\;" "constexpr std::array<int, 2> Rows{1, 2}\;")

# which declarations keep two sources apart
function(check_clash name expected first second)
	talvo_test_names_clash(clash "${first}" "${second}")
	if(NOT clash STREQUAL expected)
		set(failures "${failures}\n  ${name}: clash ${clash} (expected ${expected})" PARENT_SCOPE)
	endif()
endfunction()

check_clash(one-name TRUE "Timeout;readFile" "Students;Timeout")
check_clash(no-name-in-common FALSE "Timeout" "Students")
check_clash(same-alias FALSE "Type=NetworkObject::Type;Pc01" "Type=NetworkObject::Type")
check_clash(aliases-of-two-types TRUE "State=ComputerControlInterface::State" "State=Feature::State")
check_clash(alias-and-constant TRUE "Start=QMap<QString,QVariant>" "Start")
check_clash(constant-and-alias TRUE "Start" "Start=QMap<QString,QVariant>")
check_clash(nothing-declared FALSE "" "Timeout")

if(failures)
	message(FATAL_ERROR "talvo_test_source_names read wrongly:${failures}")
endif()
message(STATUS "talvo_test_source_names: all cases read as expected")

// The example of every block's help page (NAME.xml, NAME in capitals), run
// as a modeller runs it from the page: each builds a diagram, simulates it
// and leaves what a to-workspace block recorded in the workspace.
exec(get_absolute_file_path("help_examples.sce") + "support.sci", -1);
pages = findfiles(getenv("LUM_XCOS_TOOLBOX") + "/help/en_US", "*.xml");
pages = pages(convstr(strsubst(pages, ".xml", ""), "u") == strsubst(pages, ".xml", ""));
check("the toolbox has the blocks'' help pages", pages <> [], "none");
for k = 1:size(pages, "*")
    text = strcat(mgetl(getenv("LUM_XCOS_TOOLBOX") + "/help/en_US/" + pages(k)), ascii(10));
    [starts, ends, whole, code] = regexp(text, "/<programlisting role=""example""><!\[CDATA\[(.*?)\]\]>/s");
    if code == [] then
        check(pages(k) + ": an example", %f, "none");
        continue
    end
    script = strsplit(code(1), ascii(10));
    // The workspace variables the to-workspace blocks fill.
    [a, b, c, names] = regexp(code(1), "/TOWS_c[^\n]*\n[^\n]*exprs = \[""\d+""; ""(\w+)""/");
    execstr("clear " + strcat(names, " "));
    failure = "";
    if execstr(script, "errcatch") <> 0 then
        failure = lasterror();
    end
    recorded = names <> [];
    for n = names'
        recorded = recorded & isdef(n);
    end
    check(pages(k) + ": its example simulates a diagram", failure == "" & recorded, failure);
end
lum_finish();

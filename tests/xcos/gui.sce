// The toolbox in Scilab's GUI, as a modeller meets it: the palette in
// Xcos's palette browser with every block of the build (LUM_XCOS_BLOCKS,
// their interface functions' names), their icons and images files of the
// toolbox; the example diagram opened from its .zcos file
// and simulated, its inputs and outputs written for the comparison with
// sfhost; screenshots of the palette, of a block added from it, of each
// block's dialog, of a help page and of the example after a run.
// Everything printed goes to OUT/console.txt (the GUI's console is a
// window).
out = getenv("LUM_XCOS_OUT");
diary(out + "/console.txt");
exec(get_absolute_file_path("gui.sce") + "support.sci", -1);
toolbox = fullpath(getenv("LUM_XCOS_TOOLBOX"));
jautoUnwrap(%t);

function ok = inside_toolbox(file)
    global lum_toolbox
    ok = isfile(file) & strindex(fullpath(file), lum_toolbox + "/") == 1;
    if ok then
        ok = fileinfo(file)(1) > 0;
    end
endfunction
global lum_toolbox
lum_toolbox = toolbox;

// A script error must end the run too: the GUI would wait for input.
try
// The palette, as the palette browser holds it.
jimport org.scilab.modules.xcos.palette.PaletteManager;
// (JIMS takes one call at a time.)
manager = PaletteManager.getInstance();
root = manager.getRoot();
nodes = root.getNode();
found = %f;
for i = 0:nodes.size() - 1
    node = nodes.get(i);
    if node.getName() == "lumblocks" then
        palette = node;
        found = %t;
    end
end
check("the palette lumblocks is in the browser", found, "not found");
if found then
    jimport org.scilab.modules.xcos.Xcos;
    xcos_instance = Xcos.getInstance();
    sheet = xcos_instance.getStyleSheet();
    styles = sheet.getStyles();
    blocks = palette.getBlock();
    names = [];
    for i = 0:blocks.size() - 1
        b = blocks.get(i);
        names($+1) = b.getName();
        icon = b.getIcon();
        icon = icon.getEvaluatedPath();
        check(names($) + ": its palette icon is a file of the toolbox", inside_toolbox(icon), icon);
        // The style the palette registered under the block's name.
        image = "";
        if styles.containsKey(names($)) then
            style = styles.get(names($));
            if style.containsKey("image") then
                image = style.get("image");
            end
        end
        mprintf("     %s: icon %s, image %s\n", names($), icon, image);
        image = strsubst(image, "/^file:(\/\/)?/", "", "r");
        check(names($) + ": its style image is a file of the toolbox", inside_toolbox(image), image);
        execstr("blk = " + names($) + "(""define"");");
        check(names($) + ": its ports are labelled", blk.graphics.in_label <> [] & blk.graphics.out_label <> [], "no port labels");
    end
    expected = gsort(strsplit(getenv("LUM_XCOS_BLOCKS"), " "), "g", "i");
    check("the palette holds every block", size(names, "*") == size(expected, "*") & and(gsort(names, "g", "i") == expected), strcat(names, " "));
end

// The palette browser showing the palette.
xcos();
sleep(3000);
jimport org.scilab.modules.xcos.palette.view.PaletteManagerView;
view = PaletteManagerView.get();
tree = view.getTree();
tree.setSelectionRow(tree.getRowCount() - 1);
sleep(3000);
host("import -window root " + out + "/palette.png");
// A block put from the palette into the empty diagram by the tile's
// context menu (for the screenshot only: where the tile is depends on the
// layout).
host("xdotool mousemove 383 122 click 3 sleep 1 key Down Return");
sleep(2000);
// The diagram's window clear of where the menu was.
host("xdotool search --name ""Untitled - Xcos"" windowmove 560 0");
sleep(1000);
host("import -window root " + out + "/added.png");

// Each block's dialog as a double click opens it, narrow enough to read
// (a long prompt on one line once made one 1,092 pixels wide); a shell in
// the background finds the dialog's window, measures it, takes the
// screenshot and closes the dialog with Escape (Cancel).
for name = strsplit(getenv("LUM_XCOS_BLOCKS"), " ")'
    shot = out + "/dialog_" + name;
    host("(w=$(timeout 20 xdotool search --sync --onlyvisible --name ''Scilab Multiple Values Request'' | head -1); " + ..
         "sleep 1; xdotool getwindowgeometry $w > " + shot + ".txt; import -window root " + shot + ".png; " + ..
         "xdotool key Escape) &");
    execstr("blk = " + name + "(""set"", " + name + "(""define""));");
    geometry = mgetl(shot + ".txt");
    width = msscanf(geometry(grep(geometry, "Geometry:")), "  Geometry: %dx%d");
    check(name + ": its dialog is at most 640 pixels wide", width <> [] & width(1) <= 640, strcat(geometry, " "));
end

// The help pages, in Scilab's help browser as Block Help opens them.
jar = toolbox + "/jar/scilab_en_US_help.jar";
check("the help pages are built", inside_toolbox(jar), jar);
pages = unix_g("unzip -l " + jar);
for name = strsplit(getenv("LUM_XCOS_BLOCKS"), " ")'
    check("the help holds a page of " + name, grep(pages, name + ".html") <> [], strcat(pages, " "));
end
help("LUMPSEUDO");
sleep(5000);
host("xdotool search --name ""Help Browser"" windowmove 0 0 windowsize 1280 1024");
sleep(2000);
host("import -window root " + out + "/help.png");

// The demo, registered among Scilab's demonstrations, opens the example
// from its file; it is simulated as the Start button does.
global demolist
check("the demo is among Scilab''s demonstrations", or(demolist(:, 1) == "lumblocks"), strcat(demolist(:, 1), ", "));
file = toolbox + "/examples/least_squares.zcos";
exec(toolbox + "/demos/least_squares.dem.sce", -1);
sleep(4000);
// The diagram's window over the whole screen, for the screenshot.
host("xdotool search --name ""least_squares"" windowmove 0 0 windowsize 1280 1024");
sleep(2000);
check("the example diagram opens", importXcosDiagram(file), file);
clear A P X SV U V;
try
    xcos_simulate(scs_m, 4);
    failure = "";
catch
    failure = lasterror();
end
check("the example simulates", failure == "" & isdef("X") & isdef("SV"), failure);
// The scope's window below the diagram's, for the screenshot.
sleep(2000);
host("xdotool search --onlyvisible --name ""Graphic window"" windowmove 0 600 windowsize 1280 424");
sleep(2000);
host("import -window root " + out + "/example.png");
cases = [];
// Each lumblocks block of the example on the inputs it had, for sfhost:
// LUMFACTOR, from the palette, in descending order with the singular
// values as a vector in the place of S. b is the diagram's constant.
if failure == "" then
    n = size(X.time, "*");
    b = script2var(scs_m.props.context, struct()).b;
    B = struct("time", X.time, "values", ones(n, 1) * b');
    write_signal(out + "/least_squares_pinv.in.csv", list(A));
    write_signal(out + "/least_squares_pinv.out.csv", list(P));
    write_signal(out + "/least_squares_prod.in.csv", list(P, B));
    write_signal(out + "/least_squares_prod.out.csv", list(X));
    write_signal(out + "/least_squares_sv.in.csv", list(A));
    write_signal(out + "/least_squares_sv.out.csv", list(U, SV, V));
    cases = ["least_squares_pinv;lumpseudo;[4 2];1"; "least_squares_prod;lumprod;[2 4 1]";
             "least_squares_sv;lumfactor;[4 2];--descending;--canonical-signs;--values-vector;instead"];
    check("the example''s singular values descend", and(SV.values(:, 1) >= SV.values(:, 2)), sci2exp(SV.values(1, :)));
end
// A diagram saved before LUMFACTOR's options were fields of its dialog
// (the example as it was then): its singular values keep the module's
// order.
saved = get_absolute_file_path("gui.sce") + "saved_before.zcos";
check("a diagram saved before the options opens", importXcosDiagram(saved), saved);
clear A SV;
try
    xcos_simulate(scs_m, 4);
    failure = "";
catch
    failure = lasterror();
end
check("the diagram saved before the options simulates", failure == "" & isdef("SV"), failure);
if failure == "" then
    write_signal(out + "/saved_before_sv.in.csv", list(A));
    write_signal(out + "/saved_before_sv.out.csv", list(SV));
    cases($+1) = "saved_before_sv;lumfactor;[4 2];@1";
end
mputl(cases, out + "/cases.txt");
catch
    check("the script runs to its end", %f, lasterror());
end
lum_finish();

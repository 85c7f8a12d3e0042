// The least-squares solution x = pinv(A)*b of a system whose matrix
// changes over time, in an Xcos diagram: A(t) = A0 + sin(t)*A1, 4 x 2,
// sampled every 0.1 s for 10 s; LUMPSEUDO forms pinv(A), LUMPROD multiplies
// it by b, and LUMFACTOR gives the singular values of A in descending
// order, as a vector (with U and V). Displays and a scope show x and the
// singular values while it runs; the results land in the workspace too: A,
// P = pinv(A), X = P*b, SV (the singular values), U and V. Every lumblocks
// block takes its dimensions from its inputs (-1). x and the singular
// values are printed once a second.
//
// Headless, from the repository's root once the toolbox is built:
//   scilab-cli -nwni -quit -e "exec('frontends/xcos/loader.sce', -1); exec('frontends/xcos/examples/least_squares.sce', -1)"
// In Scilab's GUI, xcos(scs_m) after both opens the diagram; the same
// diagram is examples/least_squares.zcos (make_zcos.sh saves it).

// Xcos's own blocks: the sources, the clock, the displays and the sinks.
loadXcosLibs();
loadScicos();

// A block with its dialog answered by exprs, as Xcos evaluates it in the
// diagram's context, its top left corner at (x, y) and its size (w, h) in
// pixels as Xcos draws it (y grows downwards).
function blk = lumblocks_example_block(blk, exprs, x, y, w, h, %scicos_context)
    blk.graphics.exprs = exprs;
    scicos_getvalue = setvalue;
    getvalue = setvalue;
    needcompile = 0;
    %scicos_prob = %f;
    execstr("blk = " + blk.gui + "(""set"", blk);");
    blk.graphics.orig = [x, y];
    blk.graphics.sz = [w, h];
endfunction

// Where Xcos puts the middle of port i of the n on a side of length len:
// at i * len / (n + 1), on the diagram's grid of 10 pixels (sizes here
// leave no half-way case).
function at = lumblocks_example_port(len, i, n)
    at = 10 * round(i * len / (n + 1) / 10);
endfunction

// A link from output port pa of object a to input port pb of object b:
// straight, or bent at x = bend (across, down or up, across); an
// activation link leaves from the bottom of its block and enters at the
// top.
function l = lumblocks_example_link(objs, a, pa, b, pb, bend, activation)
    ga = objs(a).graphics;
    gb = objs(b).graphics;
    if activation then
        from = [ga.orig(1) + lumblocks_example_port(ga.sz(1), pa, size(objs(a).model.evtout, "*")), ga.orig(2) + ga.sz(2)];
        to = [gb.orig(1) + lumblocks_example_port(gb.sz(1), pb, size(objs(b).model.evtin, "*")), gb.orig(2)];
        ct = [5 -1];
    else
        from = [ga.orig(1) + ga.sz(1), ga.orig(2) + lumblocks_example_port(ga.sz(2), pa, size(objs(a).model.out, "*"))];
        to = [gb.orig(1), gb.orig(2) + lumblocks_example_port(gb.sz(2), pb, size(objs(b).model.in, "*"))];
        ct = [1 1];
    end
    points = from;
    if bend <> [] then
        points = [points; bend from(2); bend to(2)];
    end
    points = [points; to];
    l = scicos_link(xx=points(:, 1), yy=points(:, 2), from=[a pa 0], to=[b pb 1], ct=ct);
endfunction

scs_m = scicos_diagram();
// Made by this version of Xcos: no conversion of older diagrams' blocks.
scs_m.version = get_scicos_version();
scs_m.props.title = "least_squares";
scs_m.props.tf = 10;
// The matrices, in the diagram's context (Simulation > Set Context), which
// the constant blocks name.
scs_m.props.context = ["A0 = [1 1; 1 2; 1 3; 1 4];   // A(t) = A0 + sin(t)*A1";
                       "A1 = [0.6 0; 0 0.6; -0.6 0; 0 -0.6];";
                       "b = [6; 5; 7; 10];"];
context = script2var(scs_m.props.context, struct());
// Left to right: A(t) from its parts, sampled by the clock; the three
// blocks; the displays, the scope and the to-workspace blocks, which take
// their activation from their inputs. Each entry: the block, its dialog's
// answers, its place and its size.
lumblocks_display = ["[2 1]"; "1"; "1"; "1"; "8"; "4"; "1"];
blocks = list( ..
    list(CONST_m("define"), "A1", 40, 120, 80, 40), ..
    list(GENSIN_f("define"), ["1"; "1"; "0"], 40, 200, 80, 40), ..
    list(MATMUL("define"), ["1"; "3"; "1"], 160, 120, 60, 60), ..
    list(CONST_m("define"), "A0", 140, 40, 80, 40), ..
    list(SUMMATION("define"), "[1;1]", 260, 110, 40, 60), ..
    list(SampleCLK("define"), ["0.1"; "0"], 320, 20, 40, 40), ..
    list(SAMPHOLD_m("define"), "1", 320, 110, 40, 60), ..
    list(LUMPSEUDO("define"), ["[-1 -1]"; "1"], 440, 110, 80, 60), ..
    list(CONST_m("define"), "b", 440, 200, 80, 40), ..
    list(LUMPROD("define"), "[-1 -1 -1]", 580, 120, 80, 60), ..
    list(LUMFACTOR("define"), ["[-1 -1]"; "1"; "1"; "2"], 440, 260, 80, 120), ..
    list(AFFICH_m("define"), lumblocks_display, 760, 130, 100, 40), ..
    list(AFFICH_m("define"), lumblocks_display, 760, 300, 100, 40), ..
    list(CMSCOPE("define"), ["2 2"; "2 3 5 6"; "-1"; "[0 560]"; "[1000 440]"; "0 0"; "4 7"; "10 10"; "200"; "1"; ""], 920, 180, 60, 120), ..
    list(TOWS_c("define"), ["200"; "A"; "1"], 440, 20, 80, 40), ..
    list(TOWS_c("define"), ["200"; "P"; "1"], 580, 40, 80, 40), ..
    list(TOWS_c("define"), ["200"; "X"; "1"], 760, 60, 80, 40), ..
    list(TOWS_c("define"), ["200"; "U"; "1"], 600, 270, 80, 40), ..
    list(TOWS_c("define"), ["200"; "V"; "1"], 600, 330, 80, 40), ..
    list(TOWS_c("define"), ["200"; "SV"; "1"], 760, 380, 80, 40));
for k = 1:length(blocks)
    e = blocks(k);
    scs_m.objs(k) = lumblocks_example_block(e(1), e(2), e(3), e(4), e(5), e(6), context);
end
// The note on the diagram.
note = TEXT_f("define");
note.graphics.exprs = ["x(t) = pinv(A(t))*b solves A(t)*x = b in the least-squares sense; the singular values of A(t) in descending order, as a vector"; "2"; "1"];
note.model.rpar = note.graphics.exprs(1);
note.graphics.orig = [40, 450];
note.graphics.sz = [700, 30];
scs_m.objs($+1) = note;
// Links [from port to port] and where each bends (none: straight), in
// the order of the signal: A(t), then pinv(A), b, x, LUMFACTOR's outputs.
links = list( ..
    list(1, 1, 3, 1, []), ..
    list(2, 1, 3, 2, 140), ..
    list(3, 1, 5, 2, []), ..
    list(4, 1, 5, 1, 240), ..
    list(5, 1, 7, 1, []), ..
    list(7, 1, 8, 1, []), ..
    list(7, 1, 15, 1, 400), ..
    list(7, 1, 11, 1, 400), ..
    list(8, 1, 10, 1, []), ..
    list(8, 1, 16, 1, 540), ..
    list(9, 1, 10, 2, 560), ..
    list(10, 1, 12, 1, []), ..
    list(10, 1, 17, 1, 700), ..
    list(10, 1, 14, 1, 700), ..
    list(11, 1, 18, 1, []), ..
    list(11, 3, 19, 1, []), ..
    list(11, 2, 13, 1, []), ..
    list(11, 2, 14, 2, 720), ..
    list(11, 2, 20, 1, 720));
for k = 1:length(links)
    r = links(k);
    scs_m.objs($+1) = lumblocks_example_link(scs_m.objs, r(1), r(2), r(3), r(4), r(5), %f);
end
scs_m.objs($+1) = lumblocks_example_link(scs_m.objs, 6, 1, 7, 1, [], %t);
clear blocks links lumblocks_display note context e r k;

Info = scicos_simulate(scs_m, list(), "nw");
// A column signal is recorded one row per step.
for k = 1:10:size(X.time, "*")
    mprintf("t = %4.1f  x = [%s]  singular values of A: [%s]\n", X.time(k), ..
        strcat(msprintf("%9.6f\n", X.values(k, :)'), " "), ..
        strcat(msprintf("%.6f\n", SV.values(k, :)'), " "));
end
clear k;

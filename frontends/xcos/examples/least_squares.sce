// The least-squares solution x = pinv(A)*b of a time-varying system, in an
// Xcos diagram: random 4x2 A and 4x1 b every 0.1 s, lumpseudo forming
// pinv(A), lumprod multiplying it by b, and lumfactor beside them giving
// the singular values of A. Two displays show x and the singular values
// while it runs; the results land in the workspace too: A, B, P =
// pinv(A), X = P*B and SV, the singular values as S of lumfactor; x and
// the singular values are printed.
//
// Headless, from the repository's root once the toolbox is built:
//   scilab-cli -nwni -quit -e "exec('frontends/xcos/loader.sce', -1); exec('frontends/xcos/examples/least_squares.sce', -1)"
// In Scilab's GUI, xcos(scs_m) after both opens the diagram; the same
// diagram is examples/least_squares.zcos.

// Xcos's own blocks: the clock, the sources, the displays and the sinks.
loadXcosLibs();
loadScicos();

// A block with its dialog answered by exprs, as Xcos evaluates it, with
// its lower left corner at orig (pixels, y growing downwards).
function blk = lumblocks_example_block(blk, exprs, orig)
    blk.graphics.exprs = exprs;
    scicos_getvalue = setvalue;
    getvalue = setvalue;
    needcompile = 0;
    %scicos_context = struct();
    %scicos_prob = %f;
    execstr("blk = " + blk.gui + "(""set"", blk);");
    blk.graphics.orig = [orig(1), -orig(2)];
endfunction

scs_m = scicos_diagram();
scs_m.props.title = "least_squares";
scs_m.props.tf = 0.45;
// Left to right: the clock and the sources, the blocks, the displays and
// the to-workspace sinks, which take their activation from their inputs.
blocks = list( ..
    list(SampleCLK("define"), ["0.1"; "0"], [30 30]), ..
    list(RAND_m("define"), ["1"; "1"; "zeros(4,2)"; "ones(4,2)"; "[7 8]"], [30 150]), ..
    list(RAND_m("define"), ["1"; "1"; "zeros(4,1)"; "ones(4,1)"; "[9 10]"], [30 290]), ..
    list(LUMPSEUDO("define"), ["[4 2]"; "1"], [170 150]), ..
    list(LUMPROD("define"), "[2 4 1]", [320 230]), ..
    list(LUMFACTOR("define"), "[4 2]", [170 380]), ..
    list(TOWS_c("define"), ["100"; "A"; "1"], [170 40]), ..
    list(TOWS_c("define"), ["100"; "B"; "1"], [170 280]), ..
    list(TOWS_c("define"), ["100"; "X"; "1"], [470 320]), ..
    list(TOWS_c("define"), ["100"; "SV"; "1"], [320 470]), ..
    list(TOWS_c("define"), ["100"; "P"; "1"], [320 120]), ..
    list(AFFICH_m("define"), ["[2 1]"; "1"; "1"; "1"; "10"; "6"; "1"], [470 220]), ..
    list(AFFICH_m("define"), ["[2 2]"; "1"; "1"; "1"; "10"; "6"; "1"], [320 370]));
for k = 1:length(blocks)
    scs_m.objs(k) = lumblocks_example_block(blocks(k)(1), blocks(k)(2), blocks(k)(3));
end
// Regular links [from port to port], then the clock's activation links.
regular = [2 1 4 1; 4 1 5 1; 3 1 5 2; 2 1 6 1; 2 1 7 1; 3 1 8 1; 5 1 9 1; 6 2 10 1; 4 1 11 1; 5 1 12 1; 6 2 13 1];
for k = 1:size(regular, 1)
    r = regular(k, :);
    scs_m.objs($+1) = scicos_link(from=[r(1) r(2) 0], to=[r(3) r(4) 1], ct=[1 1]);
end
for target = [2 3]
    scs_m.objs($+1) = scicos_link(from=[1 1 0], to=[target 1 1], ct=[5 -1]);
end
clear blocks regular r k target;

Info = scicos_simulate(scs_m, list(), "nw");
// A 2x1 signal is recorded one row per step, a matrix one page per step.
for k = 1:size(X.time, "*")
    mprintf("t = %.1f  x = [%s]  singular values of A: [%s]\n", X.time(k), ..
        strcat(msprintf("%.6f\n", X.values(k, :)'), " "), ..
        strcat(msprintf("%.6f\n", diag(SV.values(:, :, k))), " "));
end
clear k;

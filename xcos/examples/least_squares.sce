// The least-squares solution x = pinv(A)*b of a time-varying system, in an
// Xcos diagram: random 4x2 A and 4x1 b every 0.1 s, lumpseudo forming
// pinv(A), lumprod multiplying it by b, and lumfactor beside them giving
// the singular values of A. The results land in the workspace (A, B, X, SV)
// and are printed (A, B, X = pinv(A)*B and SV, the singular values as
// S of lumfactor).
//
// Headless, from the repository's root once the toolbox is built:
//   scilab-cli -nwni -quit -e "exec('xcos/loader.sce', -1); exec('xcos/examples/least_squares.sce', -1)"
// In Scilab's GUI, after exec of both scripts, xcos(scs_m) opens the diagram.

// A block with its dialog answered by exprs, as Xcos evaluates it.
function blk = lumblocks_example_block(blk, exprs)
    blk.graphics.exprs = exprs;
    scicos_getvalue = setvalue;
    getvalue = setvalue;
    needcompile = 0;
    %scicos_context = struct();
    %scicos_prob = %f;
    execstr("blk = " + blk.gui + "(""set"", blk);");
endfunction

scs_m = scicos_diagram();
scs_m.props.tf = 0.45;
scs_m.objs(1) = lumblocks_example_block(SampleCLK("define"), ["0.1"; "0"]);
scs_m.objs(2) = lumblocks_example_block(RAND_m("define"), ["1"; "1"; "zeros(4,2)"; "ones(4,2)"; "[7 8]"]);
scs_m.objs(3) = lumblocks_example_block(RAND_m("define"), ["1"; "1"; "zeros(4,1)"; "ones(4,1)"; "[9 10]"]);
scs_m.objs(4) = lumblocks_example_block(LUMPSEUDO("define"), ["[4 2]"; "1e-10"]);
scs_m.objs(5) = lumblocks_example_block(LUMPROD("define"), "[2 4 1]");
scs_m.objs(6) = lumblocks_example_block(LUMFACTOR("define"), "[4 2]");
sinks = ["A", "B", "X", "SV"];
for k = 1:4
    scs_m.objs(6 + k) = lumblocks_example_block(TOWS_c("define"), ["100"; sinks(k); "0"]);
end
// Regular links [from port to port], then the clock's activation links.
regular = [2 1 4 1; 4 1 5 1; 3 1 5 2; 2 1 6 1; 2 1 7 1; 3 1 8 1; 5 1 9 1; 6 2 10 1];
for k = 1:size(regular, 1)
    r = regular(k, :);
    scs_m.objs($+1) = scicos_link(from=[r(1) r(2) 0], to=[r(3) r(4) 1], ct=[1 1]);
end
for target = [2 3 7 8 9 10]
    scs_m.objs($+1) = scicos_link(from=[1 1 0], to=[target 1 1], ct=[5 -1]);
end
clear regular r k target sinks;

Info = scicos_simulate(scs_m, list(), "nw");
// A 2x1 signal is recorded one row per step, a matrix one page per step.
for k = 1:size(X.time, "*")
    mprintf("t = %.1f  x = [%s]  singular values of A: [%s]\n", X.time(k), ..
        strcat(msprintf("%.6f\n", X.values(k, :)'), " "), ..
        strcat(msprintf("%.6f\n", diag(SV.values(:, :, k))), " "));
end
clear k;

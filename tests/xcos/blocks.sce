// The three blocks in Xcos diagrams driven by Xcos's simulator: random
// matrix sources, the block, to-workspace sinks, and Xcos's own matrix
// block on the same input beside it. Writes each block's inputs and
// outputs as signal files for the comparison with sfhost run (listed in
// cases.txt), and checks ours against Xcos's blocks and a chained
// reconstruction. Prints each error ratio: the largest error over its
// bound's unit, eps times the size times the problem's scale.
exec(get_absolute_file_path("blocks.sce") + "support.sci", -1);
out = getenv("LUM_XCOS_OUT");
tf = 0.45;  // five steps, at 0, 0.1, ... 0.4
limit = 8;  // a few ulps times the size
cases = [];

function r = ratio_report(name, r)
    mprintf("     %s: error ratio %.3g\n", name, r);
endfunction

// lumprod against MATMUL, on the same X (2x3) and Y (3x4).
clear X Y Z MZ;
blocks = list(lum_clock(), normal_source(2, 3, 11), normal_source(3, 4, 13), ..
    configured(LUMPROD("define"), "[2 3 4]"), configured(MATMUL("define"), ["1"; "1"; "1"]), ..
    sink("X"), sink("Y"), sink("Z"), sink("MZ"));
links = [1 1 2 1 5; 1 1 3 1 5; 1 1 6 1 5; 1 1 7 1 5; 1 1 8 1 5; 1 1 9 1 5;
    2 1 4 1 1; 3 1 4 2 1; 2 1 5 1 1; 3 1 5 2 1; 2 1 6 1 1; 3 1 7 1 1; 4 1 8 1 1; 5 1 9 1 1];
failure = simulate(diagram(blocks, links, tf));
check("lumprod simulates", failure == "", failure);
if failure == "" then
    write_signal(out + "/lumprod.in.csv", list(X, Y));
    write_signal(out + "/lumprod.out.csv", list(Z));
    cases($+1) = "lumprod;lumprod;[2 3 4]";
    worst = 0;
    for k = 1:size(Z.time, "*")
        x = X.values(:, :, k); y = Y.values(:, :, k);
        bound = %eps * 3 * (abs(x) * abs(y));
        worst = max(worst, max(abs(Z.values(:, :, k) - MZ.values(:, :, k)) ./ bound));
    end
    check("lumprod against MATMUL", ratio_report("lumprod - MATMUL", worst) <= limit, msprintf("ratio %g", worst));
end

// The error ratios of a thin SVD (u, s, v) against a full one (mu, ms,
// mv): singular values compared sorted, singular vectors up to sign, each
// column over the gap that separates its singular value from the others.
function [rs, rv] = svd_ratios(u, s, v, mu, ms, mv)
    [m, n] = (size(u, 1), size(v, 1));
    k = min(m, n);
    d = diag(s);
    md = diag(ms(1:k, 1:k));
    unit = %eps * max(m, n) * max(md);
    rs = max(abs(gsort(d, "g", "d") - gsort(md, "g", "d"))) / unit;
    [d, order] = gsort(d, "g", "d");
    u = u(:, order); v = v(:, order);
    rv = 0;
    for j = 1:k
        others = md([1:j-1, j+1:k]);
        gaps = abs(md(j) - others);
        if m <> n then
            gaps($+1) = md(j);
        end
        gap = min([gaps(:); md(1)]);
        sg = sign(u(:, j)' * mu(:, j));
        err = max([abs(u(:, j) - sg * mu(:, j)); abs(v(:, j) - sg * mv(:, j))]);
        rv = max(rv, err / (unit / gap));
    end
endfunction

// lumfactor against MATSING (U, S, V mode), tall and wide.
shapes = [4 3; 3 5];
for c = 1:size(shapes, 1)
    m = shapes(c, 1); n = shapes(c, 2);
    tag = msprintf("lumfactor_%dx%d", m, n);
    clear X U S V MU MS MV;
    blocks = list(lum_clock(), normal_source(m, n, 17 + c), ..
        configured(LUMFACTOR("define"), sci2exp([m n])), configured(MATSING("define"), ["1"; "2"]), ..
        sink("X"), sink("U"), sink("S"), sink("V"), sink("MU"), sink("MS"), sink("MV"));
    links = [1 1 2 1 5; 1 1 5 1 5; 1 1 6 1 5; 1 1 7 1 5; 1 1 8 1 5; 1 1 9 1 5; 1 1 10 1 5; 1 1 11 1 5;
        2 1 3 1 1; 2 1 4 1 1; 2 1 5 1 1; 3 1 6 1 1; 3 2 7 1 1; 3 3 8 1 1; 4 1 9 1 1; 4 2 10 1 1; 4 3 11 1 1];
    failure = simulate(diagram(blocks, links, tf));
    check(tag + " simulates", failure == "", failure);
    if failure == "" then
        write_signal(out + "/" + tag + ".in.csv", list(X));
        write_signal(out + "/" + tag + ".out.csv", list(U, S, V));
        cases($+1) = tag + ";lumfactor;" + sci2exp([m n]);
        rs = 0; rv = 0;
        for k = 1:size(U.time, "*")
            [a, b] = svd_ratios(U.values(:, :, k), S.values(:, :, k), V.values(:, :, k), ..
                MU.values(:, :, k), MS.values(:, :, k), MV.values(:, :, k));
            rs = max(rs, a); rv = max(rv, b);
        end
        check(tag + " singular values against MATSING", ratio_report(tag + " singular values", rs) <= limit, msprintf("ratio %g", rs));
        check(tag + " singular vectors against MATSING", ratio_report(tag + " singular vectors", rv) <= limit, msprintf("ratio %g", rv));
    end
end

// LUMFACTOR's options on one input, each against sfhost run with the same
// options, bit for bit: as it comes from the palette (descending order),
// as a block saved before the options were fields of its dialog has it
// (the module's order: the cases above), and with more of them; the
// singular values from the palette descend.
options = list( ..
    list("palette", [], "--descending"), ..
    list("all_beside", ["1"; "1"; "1"], "--descending;--canonical-signs;--values-vector;beside"), ..
    list("signs_instead", ["0"; "1"; "2"], "--canonical-signs;--values-vector;instead"));
for c = 1:length(options)
    row = options(c);
    tag = "lumfactor_" + row(1);
    blk = LUMFACTOR("define");
    exprs = blk.graphics.exprs;
    exprs(1) = "[4 3]";
    if row(2) <> [] then
        exprs(2:4) = row(2);
    end
    blk = configured(blk, exprs);
    nout = size(blk.model.out, "*");
    clear X O1 O2 O3 O4;
    blocks = list(lum_clock(), normal_source(4, 3, 61), blk, sink("X"));
    links = [1 1 2 1 5; 1 1 4 1 5; 2 1 3 1 1; 2 1 4 1 1];
    for p = 1:nout
        blocks($+1) = sink("O" + string(p));
        links($+1, :) = [1 1 4 + p 1 5];
        links($+1, :) = [3 p 4 + p 1 1];
    end
    failure = simulate(diagram(blocks, links, tf));
    check(tag + " simulates", failure == "", failure);
    if failure == "" then
        outputs = list();
        for p = 1:nout
            execstr("outputs($+1) = O" + string(p) + ";");
        end
        write_signal(out + "/" + tag + ".in.csv", list(X));
        write_signal(out + "/" + tag + ".out.csv", outputs);
        cases($+1) = tag + ";lumfactor;[4 3];" + row(3);
    end
    if row(1) == "palette" & failure == "" then
        d = [];
        for k = 1:size(O2.time, "*")
            d = [d, diag(O2.values(:, :, k))];
        end
        check(tag + ": the singular values descend", and(d(1:$-1, :) >= d(2:$, :)), sci2exp(d(:, 1)));
    end
end

// lumpseudo against MATPINV.
m = 3; n = 4; tol = 1e-10;
clear X P MP;
blocks = list(lum_clock(), normal_source(m, n, 23), ..
    configured(LUMPSEUDO("define"), [sci2exp([m n]); msprintf("%.17g", tol)]), configured(MATPINV("define"), "1"), ..
    sink("X"), sink("P"), sink("MP"));
links = [1 1 2 1 5; 1 1 5 1 5; 1 1 6 1 5; 1 1 7 1 5; 2 1 3 1 1; 2 1 4 1 1; 2 1 5 1 1; 3 1 6 1 1; 4 1 7 1 1];
failure = simulate(diagram(blocks, links, tf));
check("lumpseudo simulates", failure == "", failure);
if failure == "" then
    write_signal(out + "/lumpseudo.in.csv", list(X));
    write_signal(out + "/lumpseudo.out.csv", list(P));
    cases($+1) = msprintf("lumpseudo;lumpseudo;[%d %d];%.17g", m, n, tol);
    worst = 0;
    for k = 1:size(P.time, "*")
        x = X.values(:, :, k);
        unit = %eps * max(m, n) * cond(x) * norm(MP.values(:, :, k));
        worst = max(worst, max(abs(P.values(:, :, k) - MP.values(:, :, k))) / unit);
    end
    check("lumpseudo against MATPINV", ratio_report("lumpseudo - MATPINV", worst) <= limit, msprintf("ratio %g", worst));
end

// lumpseudo at the dialog's default tolerance on a rank-deficient 4x3
// input (rank 2): the pseudo-inverse numpy's pinv gives by default, its
// entries bounded (a tolerance far below 1 would invert the rounding
// noise of the zero singular value instead).
clear X P;
rank2 = [1 2 3; 4 5 6; 7 8 9; 10 11 12];
default_tol = LUMPSEUDO("define").graphics.exprs(2);
blocks = list(lum_clock(), configured(CONST_m("define"), sci2exp(rank2)), ..
    configured(LUMPSEUDO("define"), ["[4 3]"; default_tol]), sink("X"), sink("P"));
links = [1 1 4 1 5; 1 1 5 1 5; 2 1 3 1 1; 2 1 4 1 1; 3 1 5 1 1];
failure = simulate(diagram(blocks, links, 0.05));
check("lumpseudo at the default tolerance simulates", failure == "", failure);
if failure == "" then
    // numpy's default: singular values up to 1e-15 times the largest
    // count as zero.
    expected = pinv(rank2, 1e-15 * max(svd(rank2)));
    got = P.values(:, :, 1);
    mprintf("     largest entry %.3g, numpy''s %.3g\n", max(abs(got)), max(abs(expected)));
    check("lumpseudo default tolerance: bounded entries", max(abs(got)) < 1, msprintf("largest %g", max(abs(got))));
    worst = max(abs(got - expected)) / (%eps * 4 * norm(expected) * max(svd(rank2)) / min(svd(rank2)(1:2)));
    check("lumpseudo default tolerance: numpy''s pinv", ratio_report("default tolerance - numpy pinv", worst) <= limit, msprintf("ratio %g", worst));
end

// lumfactor -> lumprod (U*S) -> lumprod with Xcos's transpose of V: X back.
m = 4; n = 3;
clear X R;
blocks = list(lum_clock(), normal_source(m, n, 29), configured(LUMFACTOR("define"), "[4 3]"), ..
    configured(LUMPROD("define"), "[4 3 3]"), configured(MATTRAN("define"), "1"), ..
    configured(LUMPROD("define"), "[4 3 3]"), sink("X"), sink("R"));
links = [1 1 2 1 5; 1 1 7 1 5; 1 1 8 1 5; 2 1 3 1 1; 3 1 4 1 1; 3 2 4 2 1; 3 3 5 1 1;
    4 1 6 1 1; 5 1 6 2 1; 2 1 7 1 1; 6 1 8 1 1];
failure = simulate(diagram(blocks, links, tf));
check("chained reconstruction simulates", failure == "", failure);
if failure == "" then
    worst = 0;
    for k = 1:size(R.time, "*")
        x = X.values(:, :, k);
        worst = max(worst, max(abs(R.values(:, :, k) - x)) / (%eps * max(m, n) * norm(x)));
    end
    check("U*S*V'' reconstructs X", ratio_report("reconstruction", worst) <= limit, msprintf("ratio %g", worst));
end

mputl(cases, out + "/cases.txt");
lum_finish();
